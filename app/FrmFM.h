// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/MessageBox.h"
#include "playback/engine/MediaEngine.h"
#include "playback/rules/NetworkTrust.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace ambrelle {

class FlexGrid;
class SystemEvents;
class FrmAbout;
class LocationOpener;
class WebAddressLabel;
class WM;

// What the main window needs from outside; the program passes the real ones.
struct FrmFMServices {
    MessageBox& messages;
    LocationOpener& opener;                      // the About window's way to open a location
    QString programFolder;                       // where stations.ini is looked for
    QString downloadPageAddress;                 // named in the loader's failure message
    QString makerAddress;                        // the label's text
    MediaEngineFactory mediaEngine;              // makes the player's engine
    NetworkTrust trust = NetworkTrust::system(); // which https servers the player believes
    SystemEvents* system = nullptr;              // the machine's sleep and network, for the player
};

// The program's main window: the player's view above the station table, and
// the maker's web address in front of the player.
class FrmFM : public QWidget
{
    Q_OBJECT

public:
    explicit FrmFM(FrmFMServices services, QWidget* parent = nullptr);
    ~FrmFM() override;

    // Loads the window, then shows it centred on the screen.
    void Open();

    FlexGrid& mfg1() { return *mfg1_; }
    WebAddressLabel& Label3() { return *Label3_; }
    WM& player() { return *WM_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyPalettes();
    void Form_Load();
    void Form_QueryUnload();
    void Label3_Click();
    void mfg1_Click();
    void mfg1_DblClick();
    void LoadStations();
    void ReportError(const QString& description);

    FrmFMServices services_;
    WM* WM_;
    FlexGrid* mfg1_;
    WebAddressLabel* Label3_;
    std::unique_ptr<FrmAbout> about_;
};

} // namespace ambrelle
