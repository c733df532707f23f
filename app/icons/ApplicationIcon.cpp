// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/icons/ApplicationIcon.h"

#include <QSize>

namespace ambrelle {

// Builds the icon from two PNG files in the Qt resources, each entered with its size so that QIcon
// can choose.
QIcon ApplicationIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/ambrelle/icons/16x16/apps/ambrelle.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/ambrelle/icons/32x32/apps/ambrelle.png"), QSize(32, 32));
    return icon;
}

} // namespace ambrelle
