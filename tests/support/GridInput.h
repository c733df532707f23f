// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "catalogue/FlexGrid.h"

#include <QTest>

namespace ambrelle::testing {

// What the user does: a double-click in the row's name cell.
inline void DoubleClickRow(FlexGrid& table, int row)
{
    const QRect cell = table.visualRect(table.model()->index(row, 1));
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

} // namespace ambrelle::testing
