#include "app/WebAddressLabel.h"

#include <QMouseEvent>

namespace ambrelle {

WebAddressLabel::WebAddressLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void WebAddressLabel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void WebAddressLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

} // namespace ambrelle
