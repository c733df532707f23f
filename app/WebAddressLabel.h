// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

namespace ambrelle {

// The maker's web address in front of the player. It takes every click in its
// rectangle, so none reaches the player beneath, and never takes the focus. A
// screen reader sees it as a link whose press action clicks it.
class WebAddressLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WebAddressLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace ambrelle
