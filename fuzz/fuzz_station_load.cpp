// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

// The loader on any bytes a station file can hold, read from a real file into
// the real grid model: it never crashes; without a sixth field it loads one row
// per record (rows == records + 1, the header included); with one it fails at the
// first such record and keeps the rows before it; every cell is what the bytes say.
#include "catalogue/FlexGridModel.h"
#include "catalogue/StationFile.h"
#include "catalogue/StationLoader.h"
#include "catalogue/StationTable.h"
#include "tests/support/StationFileBytes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ambrelle;
using namespace ambrelle::testing;

namespace {

// libFuzzer calls the entry point once per input and passes no context, so the
// application and the folder for the station file live as long as the process.
struct Workplace {
    int argc = 1;
    char name[16] = "fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTemporaryDir folder;
    QString path = StationFilePath(folder.path());
};

void Require(bool holds, const char* rule)
{
    if (holds)
        return;
    std::fprintf(stderr, "loader rule broken: %s\n", rule);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workplace workplace;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(workplace.path);
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "station file not writable");
        Require(file.write(bytes) == bytes.size(), "station file not written");
    }

    FlexGridModel grid(1, StationColumnCount);
    SetupGridHeader(grid);
    const LoadResult result = LoadStationFile(grid, workplace.path);
    const ExpectedLoad expected = ExpectedLoadOf(bytes);

    Require((result == LoadResult::Failed) == expected.fails, "loaded or failed wrongly");
    Require(grid.rows() == expected.rows.size() + 1, "rows != records + 1");
    grid.setRow(0);
    grid.setCol(NameColumn);
    Require(grid.text() == QStringLiteral("Station Name"), "header row changed");
    for (int row = 1; row < grid.rows(); ++row) {
        grid.setRow(row);
        for (int col = 0; col < StationColumnCount; ++col) {
            grid.setCol(col);
            if (grid.text() != expected.rows[row - 1][col]) {
                std::fprintf(stderr, "row %d, column %d: \"%s\", the file says \"%s\"\n", row, col,
                             qPrintable(grid.text().toHtmlEscaped()),
                             qPrintable(expected.rows[row - 1][col].toHtmlEscaped()));
                Require(false, "a cell differs from the file");
            }
        }
    }
    return 0;
}
