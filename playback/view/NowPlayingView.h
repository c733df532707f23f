// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;

namespace ambrelle {

class SpokenNotice;

// What the player's display shows when the stream has no picture: the
// stream's own name, what plays now in larger type, one line of what the
// sound is, and the player's state, one line each and centred. A text too
// long for the view is cut short with an ellipsis; its label's accessible
// name and tool tip keep it whole. Over a picture only the state line is
// left, at the bottom.
class NowPlayingView : public QWidget
{
    Q_OBJECT

public:
    explicit NowPlayingView(QWidget* parent = nullptr);

    void setStationName(const QString& name);
    void setNowPlaying(const QString& title);
    void setAudioFacts(const QString& facts);
    void setStateText(const QString& state);
    void setElapsedText(const QString& elapsed);
    void setOverPicture(bool overPicture);
    // Tells a screen reader of a turn of the player, or of a new title,
    // wherever its focus is.
    void announce(const QString& text);
    void announceTitle(const QString& title);

private:
    class ElidedLabel;

    ElidedLabel* name_;
    ElidedLabel* title_;
    ElidedLabel* facts_;
    ElidedLabel* state_;
    QLabel* elapsed_;
    QBoxLayout* lines_;
    SpokenNotice* notice_;
};

} // namespace ambrelle
