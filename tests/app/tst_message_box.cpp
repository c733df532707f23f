// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "about/ProductTitle.h"
#include "app/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace ambrelle;

namespace {

// What the real box showed of a text, read from inside its modal loop; the box is
// then dismissed with its OK button.
struct ShownText {
    bool shown = false;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    int width = 0;
    int widthAsItStands = 0;
};

ShownText ShowAndRead(const QString& text)
{
    ShownText result;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            result.shown = true;
            result.format = label->textFormat();
            result.text = label->text();
            result.width = label->sizeHint().width();
            result.widthAsItStands = label->fontMetrics().horizontalAdvance(text);
        }
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    QtMessageBox box;
    box.show({QString::fromUtf16(ProductTitle), text, MessageIcon::Critical, MessageButtons::Ok});
    return result;
}

} // namespace

// The real message box, on the offscreen platform.
class MessageBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTheTextAsItStands_data();
    void showsTheTextAsItStands();
};

void MessageBoxTest::showsTheTextAsItStands_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold tags") << QStringLiteral("<b>x</b>");
    QTest::newRow("a link") << QStringLiteral("<a href=\"http://127.0.0.1/\">here</a> failed");
    QTest::newRow("an entity") << QStringLiteral("Caf&eacute; &lt;FM&gt;");
    QTest::newRow("an image") << QStringLiteral("<img src=\":/about/logo/logo.jpg\">");
}

void MessageBoxTest::showsTheTextAsItStands()
{
    QFETCH(QString, text);
    const ShownText shown = ShowAndRead(text);
    QVERIFY2(shown.shown, "no message box came up");
    QCOMPARE(shown.format, Qt::PlainText);
    QCOMPARE(shown.text, text);
    // Read as markup, the tags would take no room; as it stands, every character does.
    QVERIFY2(shown.width >= shown.widthAsItStands,
             qPrintable(QStringLiteral("the text takes %1 pixels, not %2")
                            .arg(shown.width)
                            .arg(shown.widthAsItStands)));
}

QTEST_MAIN(MessageBoxTest)
#include "tst_message_box.moc"
