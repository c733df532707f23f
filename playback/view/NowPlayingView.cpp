// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "playback/view/NowPlayingView.h"

#include "desktop/PlainText.h"
#include "desktop/SpokenNotice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QShowEvent>
#include <QToolTip>
#include <QVBoxLayout>

namespace ambrelle {

// One line of text that never grows the view: cut short to its width, and
// whole for screen readers and the tool tip.
class NowPlayingView::ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString& objectName, const QString& description, QWidget* parent)
        : QLabel(parent)
    {
        setObjectName(objectName);
        setAccessibleDescription(description);
        setTextInteractionFlags(Qt::NoTextInteraction);
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // As wide as the whole text, but content with none; as high as a line,
    // with or without text, so that the lines keep their places.
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(full_) + 2 * margin() + 1, lineHeight()};
    }
    QSize minimumSizeHint() const override { return {0, lineHeight()}; }

    // Whatever a server sends is shown as written, markup and all, on one line.
    void setFullText(const QString& given)
    {
        const QString text = PlainLine(given);
        if (text == full_)
            return;
        full_ = text;
        setAccessibleName(text);
        // The line's width may follow its text: the layout settles it first.
        updateGeometry();
        if (QLayout* layout = parentWidget() ? parentWidget()->layout() : nullptr)
            layout->activate();
        fit();
    }

protected:
    // Qt shows a tool tip as rich text when it looks like markup: this one is
    // always shown as it is written.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               PlainToolTip(toolTip()), this);
            return true;
        }
        return QLabel::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            fit();
    }
    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        fit();
    }

private:
    // Cut short only where it is seen: hidden, a line has no width to keep to.
    void fit()
    {
        const QString shown =
            isVisible() ? fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width())
                        : full_;
        setText(shown);
        setToolTip(shown == full_ ? QString() : full_);
    }

    int lineHeight() const { return fontMetrics().height() + 2 * margin(); }

    QString full_;
};

namespace {

QFont Scaled(QFont font, double factor, QFont::Weight weight)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

NowPlayingView::NowPlayingView(QWidget* parent) : QWidget(parent)
{
    name_ = new ElidedLabel(QStringLiteral("stationName"), QStringLiteral("Station"), this);
    title_ = new ElidedLabel(QStringLiteral("nowPlaying"), QStringLiteral("Now playing"), this);
    facts_ = new ElidedLabel(QStringLiteral("streamFacts"), QStringLiteral("Stream"), this);
    state_ = new ElidedLabel(QStringLiteral("state"), QStringLiteral("Player state"), this);
    elapsed_ = new QLabel(this);
    elapsed_->setObjectName(QStringLiteral("elapsed"));
    elapsed_->setAccessibleDescription(QStringLiteral("Elapsed time"));
    elapsed_->setTextInteractionFlags(Qt::NoTextInteraction);

    const QFont base = font();
    name_->setFont(Scaled(base, 1.15, QFont::Bold));
    title_->setFont(Scaled(base, 1.6, QFont::Normal));
    facts_->setFont(Scaled(base, 0.9, QFont::Normal));
    for (QLabel* line : {name_, title_, facts_})
        line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    // The state and the time played, centred together as one line.
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    status->addStretch(1);
    status->addWidget(state_);
    status->addWidget(elapsed_);
    status->addStretch(1);

    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(10, 8, 10, 8);
    lines_->setSpacing(4);
    lines_->addStretch(1);
    lines_->addWidget(name_);
    lines_->addWidget(title_);
    lines_->addWidget(facts_);
    lines_->addSpacing(6);
    lines_->addLayout(status);
    lines_->addStretch(1);
    setOverPicture(false);
    notice_ = new SpokenNotice(this);
    notice_->setObjectName(QStringLiteral("notice"));
}

void NowPlayingView::setStationName(const QString& name)
{
    name_->setFullText(name);
}

void NowPlayingView::setNowPlaying(const QString& title)
{
    title_->setFullText(title);
}

void NowPlayingView::setAudioFacts(const QString& facts)
{
    facts_->setFullText(facts);
}

void NowPlayingView::setStateText(const QString& state)
{
    state_->setFullText(state);
}

void NowPlayingView::setElapsedText(const QString& elapsed)
{
    elapsed_->setText(elapsed);
    elapsed_->setVisible(!elapsed.isEmpty());
}

void NowPlayingView::announce(const QString& text)
{
    notice_->say(PlainLine(text), SpokenNotice::Topic::State);
}

void NowPlayingView::announceTitle(const QString& title)
{
    notice_->say(PlainLine(title), SpokenNotice::Topic::Title);
}

void NowPlayingView::setOverPicture(bool overPicture)
{
    for (QLabel* line : {name_, title_, facts_})
        line->setVisible(!overPicture);
    // Over a picture the state line keeps to the bottom, out of the picture's way.
    lines_->setStretch(lines_->count() - 1, overPicture ? 0 : 1);
}

} // namespace ambrelle
