// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/FrmAbout.h"
#include "about/ProductTitle.h"

#include "desktop/DesktopWindow.h"
#include "desktop/OwnTitleBar.h"

#include <QAccessibleWidget>
#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QShowEvent>

#include <memory>
#include <stdexcept>

namespace ambrelle {

namespace {

constexpr int ClientWidth = 368;
constexpr int ClientHeight = 292;
// The picture starts two pixels above and to the left of the client area, so that its
// right and bottom edges meet the client area's.
constexpr int ImageLeft = -2;
constexpr int ImageTop = -2;
constexpr int ImageWidth = 370;
constexpr int ImageHeight = 294;
const QColor BackColor(203, 227, 239);

// A dialog on which no key does anything: without this, Escape would dismiss it.
class AboutWindow final : public QDialog
{
    Q_OBJECT

public:
    AboutWindow(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
    {
        // A window manager may let it be minimized all the same, and it has no
        // task-bar entry to come back by.
        BringBackOnActivation(*this);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }

    // The window is mapped once the event loop runs again; then the window manager,
    // which now owns the window's state, is told once more to leave it out.
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        QMetaObject::invokeMethod(
            this, [this] { KeepOutOfTaskbar(*this); }, Qt::QueuedConnection);
    }
};

// The window as a screen reader sees it: a dialog named by its caption that says it
// is modal while it is shown, as the main window behind it takes no input.
class AccessibleAboutWindow final : public QAccessibleWidget
{
public:
    explicit AccessibleAboutWindow(AboutWindow* window)
        : QAccessibleWidget(window, QAccessible::Dialog)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->windowTitle();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal() && widget()->isVisible();
        return state;
    }
};

QAccessibleInterface* AboutAccessibleFactory(const QString&, QObject* object)
{
    if (auto* window = qobject_cast<AboutWindow*>(object))
        return new AccessibleAboutWindow(window);
    return nullptr;
}

// A window without an icon of its own is given the application's; a blank one shows none.
QIcon blankIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

// The logo for the screen's density: where a point is more than a pixel, the same
// drawing at twice the size, which the label draws at the designed size.
QPixmap LogoPicture(qreal pixelsToThePoint)
{
    if (pixelsToThePoint > 1.0) {
        QPixmap sharp(QStringLiteral(":/about/logo/logo@2x.jpg"));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(QStringLiteral(":/about/logo/logo.jpg"));
}

std::unique_ptr<QDialog> buildWindow()
{
    // A tool window is the window type that every desktop leaves out of its task bar.
    auto window =
        std::make_unique<AboutWindow>(nullptr, Qt::Tool | Qt::CustomizeWindowHint |
                                                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("FrmAbout"));
    window->setWindowTitle(QString::fromUtf16(ProductTitle));
    window->setWindowIcon(blankIcon());
    window->setWindowModality(Qt::ApplicationModal);
    window->setFixedSize(ClientWidth, ClientHeight);

    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, BackColor);
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    const QPixmap picture = LogoPicture(window->devicePixelRatioF());
    if (picture.isNull())
        throw std::runtime_error("The About window's logo picture cannot be read.");

    auto* image = new QLabel(window.get());
    image->setObjectName(QStringLiteral("Image1"));
    image->setFrameShape(QFrame::NoFrame);
    image->setScaledContents(false);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setFocusPolicy(Qt::NoFocus);
    image->setPixmap(picture);
    image->setAccessibleName(QString::fromUtf16(ProductTitle));
    image->setGeometry(ImageLeft, ImageTop, ImageWidth, ImageHeight);

    // Not in the task bar: a tool window alone does not say so to every window manager.
    KeepOutOfTaskbar(*window);
    ProvideTitleBar(*window);
    CentreFrameOnScreen(*window);
    return window;
}

} // namespace

FrmAbout::FrmAbout(LocationOpener& opener) : opener_(opener)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&AboutAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
}

void FrmAbout::showModal()
{
    const std::unique_ptr<QDialog> window = buildWindow();
    // Above the main window on every desktop, also where a click raises that window.
    KeepAboveItsOpener(*window);
    window->exec();
}

qint32 FrmAbout::OpenLocation(QString& ClickWhat, const qint32& WindowState)
{
    const QByteArray verb = QStringLiteral("open").toLocal8Bit();
    const QByteArray location = ClickWhat.toLocal8Bit();
    const qint32 result = opener_.open(verb, location, WindowState);
    ClickWhat = QString::fromLocal8Bit(location);
    return result;
}

} // namespace ambrelle

#include "FrmAbout.moc"
