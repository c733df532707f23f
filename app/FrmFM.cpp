// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/FrmFM.h"

#include "about/FrmAbout.h"
#include "about/ProductTitle.h"
#include "app/ErrorTrap.h"
#include "app/PlaybackControl.h"
#include "app/WebAddressLabel.h"
#include "app/icons/ApplicationIcon.h"
#include "catalogue/ColorValue.h"
#include "catalogue/FlexGrid.h"
#include "catalogue/StationFile.h"
#include "catalogue/StationLoader.h"
#include "catalogue/StationTable.h"
#include "catalogue/Twips.h"
#include "desktop/DesktopWindow.h"
#include "desktop/OwnTitleBar.h"
#include "desktop/ReadableInk.h"
#include "playback/view/WM.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>

namespace ambrelle {

namespace {

// The window's client size and its children's places, in twips.
constexpr int ClientWidthTwips = 6600;
constexpr int ClientHeightTwips = 5910;
constexpr ColorValue WindowBackColor = PaleMintGreen;
constexpr int CaptionIndent = 55;

struct Placement {
    int left, top, width, height;
};
constexpr Placement PlayerPlacement{45, 60, 6495, 4410};
constexpr Placement GridPlacement{0, 4470, 6540, 1290};
constexpr Placement LabelPlacement{4320, 3960, 2025, 375};

void InstallFontSubstitutes()
{
    // Arial Narrow and MS Sans Serif are missing on Linux desktops: look-alikes of
    // the same width stand in.
    QFont::insertSubstitutions(
        QStringLiteral("Arial Narrow"),
        {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Nimbus Sans Narrow")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

QFont DesignFont(const QString& family, double points)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

FlexGridDesign StationTableDesign()
{
    FlexGridDesign design;
    design.rows = 1;
    design.cols = StationColumnCount;
    design.backColor = MintGreen;
    design.foreColor = SystemColorValue(SystemColor::WindowText);
    design.backColorSel = SystemColorValue(SystemColor::Highlight);
    design.foreColorSel = SystemColorValue(SystemColor::HighlightText);
    design.backColorBkg = WindowBackColor;
    design.gridColor = LightGrey;
    design.font = DesignFont(QStringLiteral("MS Sans Serif"), 8.25);
    return design;
}

// To a screen reader the main window is a frame, as every application's main
// window is, so that it is announced when it becomes active.
QAccessibleInterface* MainWindowAccessibleFactory(const QString&, QObject* object)
{
    if (auto* window = qobject_cast<FrmFM*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

QRect ToPixels(const Placement& p, const QWidget& widget)
{
    return QRect(TwipsToPixels(p.left, widget.logicalDpiX()),
                 TwipsToPixels(p.top, widget.logicalDpiY()),
                 TwipsToPixels(p.width, widget.logicalDpiX()),
                 TwipsToPixels(p.height, widget.logicalDpiY()));
}

} // namespace

FrmFM::FrmFM(FrmFMServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      services_(std::move(services))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&MainWindowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    InstallFontSubstitutes();
    setObjectName(QStringLiteral("FrmFM"));
    setWindowTitle(QString(CaptionIndent, u' ') + QString::fromUtf16(ProductTitle));
    // The caption's spaces place it in the title bar; spoken, they are nothing.
    setAccessibleName(QString::fromUtf16(ProductTitle));
    setWindowIcon(ApplicationIcon());
    setFixedSize(TwipsToPixels(ClientWidthTwips, logicalDpiX()),
                 TwipsToPixels(ClientHeightTwips, logicalDpiY()));
    setAutoFillBackground(true);

    // Created back to front; the focus chain follows creation: player, then table.
    SessionSetup playerSetup;
    playerSetup.system = services_.system;
    WM_ = new WM(services_.mediaEngine, services_.trust, this, playerSetup);
    WM_->setObjectName(QStringLiteral("WM"));
    WM_->setGeometry(ToPixels(PlayerPlacement, *this));

    mfg1_ = new FlexGrid(StationTableDesign(), this);
    mfg1_->setObjectName(QStringLiteral("mfg1"));
    mfg1_->setGeometry(ToPixels(GridPlacement, *this));

    Label3_ = new WebAddressLabel(services_.makerAddress, this);
    Label3_->setObjectName(QStringLiteral("Label3"));
    Label3_->setFont(DesignFont(QStringLiteral("Arial Narrow"), 11.25));
    QPalette ink = Label3_->palette();
    ink.setColor(QPalette::WindowText, Qt::black);
    Label3_->setPalette(ink);
    Label3_->setGeometry(ToPixels(LabelPlacement, *this));
    Label3_->raise();

    setTabOrder(WM_, mfg1_);
    applyPalettes();

    connect(Label3_, &WebAddressLabel::Click, this, &FrmFM::Label3_Click);
    connect(mfg1_, &FlexGrid::Click, this, &FrmFM::mfg1_Click);
    connect(mfg1_, &FlexGrid::DblClick, this, &FrmFM::mfg1_DblClick);
    // Return, the keypad's Enter and a screen reader's press act as a double-click.
    connect(mfg1_, &FlexGrid::Activate, this, &FrmFM::mfg1_DblClick);
}

FrmFM::~FrmFM() = default;

void FrmFM::Open()
{
    // The window opens all the same: the stations are listed, and the player
    // shows that it cannot play.
    if (!WM_->playbackAvailable())
        ReportError(QStringLiteral("Playback is unavailable: %1").arg(WM_->unavailableReason()));
    Form_Load();
    ProvideTitleBar(*this);
    CentreFrameOnScreen(*this);
    show();
    WM_->setFocus(Qt::OtherFocusReason);
}

void FrmFM::Form_Load()
{
    Trapped(
        [this] {
            QCoreApplication::processEvents();
            SetupGridHeader(mfg1_->cells());
            LoadStations();
        },
        [this](const QString& description) { ReportError(description); });
}

void FrmFM::LoadStations()
{
    const QString path = StationFilePath(services_.programFolder);
    if (LoadStationFile(mfg1_->cells(), path) == LoadResult::Failed) {
        services_.messages.show({QString::fromUtf16(LoaderFailureTitle),
                                 LoaderFailureText(services_.downloadPageAddress),
                                 MessageIcon::Critical, MessageButtons::Ok});
    }
}

void FrmFM::ReportError(const QString& description)
{
    services_.messages.show(
        {QString::fromUtf16(ProductTitle), description, MessageIcon::Critical, MessageButtons::Ok});
}

void FrmFM::applyPalettes()
{
    const QPalette scheme = QGuiApplication::palette();
    const QColor background = ToQColor(WindowBackColor, scheme);
    QPalette window = palette();
    window.setColor(QPalette::Window, background);
    setPalette(window);
    // The player stands on the window's fixed light colour, so its texts, icons
    // and controls take colours that read there whatever the scheme.
    WM_->setPalette(ReadablePalette(scheme, background));
}

bool FrmFM::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Only windows hear that the colour scheme changed; the children then see
    // their inherited palette change.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyPalettes();
    return handled;
}

void FrmFM::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    event->accept();
}

void FrmFM::Form_QueryUnload()
{
    Trapped([this] { WM_->close(); },
            [this](const QString& description) { ReportError(description); });
}

void FrmFM::Label3_Click()
{
    Trapped(
        [this] {
            if (!about_)
                about_ = std::make_unique<FrmAbout>(services_.opener);
            about_->showModal();
        },
        [this](const QString& description) { ReportError(description); });
}

void FrmFM::mfg1_Click() {}

void FrmFM::mfg1_DblClick()
{
    Trapped([this] { PlaySelectedStation(mfg1_->cells(), *WM_); },
            [this](const QString& description) { ReportError(description); });
}

} // namespace ambrelle
