// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace ambrelle {

// The station table as a screen reader sees it: a table of cells by row and
// column, the hidden address column included, as Qt's own table gives it. Each
// cell offers Qt's press action, which plays its row as Return does, and its
// toggle action, which only selects the row.
QAccessibleInterface* FlexGridAccessibleFactory(const QString& className, QObject* object);

} // namespace ambrelle
