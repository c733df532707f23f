// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/LocationOpener.h"
#include "app/FrmFM.h"
#include "app/MessageBox.h"
#include "app/MprisService.h"
#include "app/SystemWatch.h"
#include "app/icons/ApplicationIcon.h"
#include "playback/engine/MpvEngine.h"

#include <QApplication>
#include <QDBusConnection>
#include <QNetworkInformation>

int main(int argc, char* argv[])
{
    // With shared-memory images, Qt's X11 backing store waits for the X server
    // (a round trip) before it paints again where it last flushed: the elapsed
    // clock alone would wake the GUI thread twice more each second. The window
    // is small and its picture is drawn by OpenGL, so plain image requests cost
    // little. Read once, as the X connection opens; programs started later keep
    // the user's setting.
    const bool sharedImages = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (sharedImages)
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    if (sharedImages)
        qunsetenv("QT_XCB_NO_MITSHM");
    QApplication::setApplicationName(QStringLiteral("Ambrelle"));
    QApplication::setApplicationVersion(QStringLiteral(AMBRELLE_VERSION));

    QApplication::setWindowIcon(ambrelle::ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("ambrelle"));

    ambrelle::QtMessageBox messages;
    ambrelle::DesktopLocationOpener opener;
    // Sleep and the network's return, so that a live station is reopened at once;
    // without logind or a reachability backend the player just waits for its time-outs.
    QNetworkInformation* network =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)
            ? QNetworkInformation::instance()
            : nullptr;
    ambrelle::SystemWatch system(QDBusConnection::systemBus(), network);
    const ambrelle::NetworkTrust trust = ambrelle::NetworkTrust::system();
    ambrelle::FrmFM window(
        {messages, opener, QCoreApplication::applicationDirPath(),
         QStringLiteral(AMBRELLE_DOWNLOAD_PAGE_ADDRESS), QStringLiteral(AMBRELLE_MAKER_ADDRESS),
         ambrelle::MpvEngineFactory(ambrelle::AudioOutput::system(), trust), trust, &system});
    // Without a session bus the desktop just cannot see the player; it plays all the same.
    ambrelle::MprisService mediaControls(window.player(), window, QDBusConnection::sessionBus());
    mediaControls.publish();
    window.Open();
    return QApplication::exec();
}
