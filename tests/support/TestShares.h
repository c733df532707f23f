// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QApplication>
#include <QByteArray>
#include <QMetaMethod>
#include <QStringList>
#include <QTest>

namespace ambrelle::testing {

// The command line for one share of a suite's test functions. CTest runs the
// shares of a long suite side by side, each told its share by
// AMBRELLE_TEST_SHARE="INDEX/COUNT"; the functions are dealt out in their order.
// Without it, or with functions named on the command line, the suite runs whole.
inline QStringList ShareOfTests(const QObject& suite, int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QList<QByteArray> share = qgetenv("AMBRELLE_TEST_SHARE").split('/');
    if (argc > 1 || share.size() != 2)
        return arguments;
    const int index = share[0].toInt();
    const int count = share[1].toInt();
    const QStringList fixtures{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                               QStringLiteral("init"), QStringLiteral("cleanup")};
    const QMetaObject& meta = *suite.metaObject();
    int dealt = 0;
    for (int m = meta.methodOffset(); m < meta.methodCount(); ++m) {
        const QMetaMethod method = meta.method(m);
        const QString name = QString::fromLatin1(method.name());
        // QtTest runs private slots with no arguments, and gives each its _data table.
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || fixtures.contains(name) ||
            name.endsWith(QLatin1String("_data")))
            continue;
        if (dealt++ % count == index)
            arguments << name;
    }
    return arguments;
}

} // namespace ambrelle::testing

// QTEST_MAIN for a suite that CTest may run in shares.
#define AMBRELLE_TEST_MAIN_IN_SHARES(TestObject)                                                   \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject suite;                                                                          \
        return QTest::qExec(&suite, ambrelle::testing::ShareOfTests(suite, argc, argv));           \
    }
