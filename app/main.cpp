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
    QApplication application(argc, argv);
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
