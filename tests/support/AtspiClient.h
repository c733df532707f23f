// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace ambrelle::testing {

// A screen reader's side of the accessibility bus (AT-SPI 2): the bus found
// through the session bus's org.a11y.Bus, the program's objects read and their
// actions done by the calls a screen reader makes, and events heard once
// registered for at the registry, as a screen reader registers. The program is
// another process: every call waits for its reply.
class AtspiClient : public QObject
{
    Q_OBJECT

public:
    // One object on the bus: the application's bus name and the object's path.
    struct Object {
        QString service;
        QString path;
        bool isValid() const { return !service.isEmpty() && !path.isEmpty(); }
        bool operator==(const Object& other) const
        {
            return service == other.service && path == other.path;
        }
    };

    // What an object said of itself in a property-change event, e.g. its new name.
    struct Event {
        QString detail; // "accessible-name", "focused"
        QVariant value; // for a name, the name as read when the event came
        Object source;
    };

    // AT-SPI's state numbers.
    static constexpr int ModalState = 16;
    static constexpr int ShowingState = 25;
    static constexpr int VisibleState = 30;

    // Asks the session bus for the accessibility bus, which starts it with its
    // socket in that runtime folder, says that a screen reader runs
    // (org.a11y.Status), and connects. On failure, says why in *error.
    bool connectToBus(const QString& runtimeFolder, QString* error);
    // Registers for an event type, e.g. "object:property-change:accessible-name",
    // and from now on keeps each such event.
    bool listen(const QString& eventType, QString* error);

    // The application whose process this is; none if it is not on the bus.
    Object application(qint64 pid) const;
    QList<Object> children(const Object& object) const;
    QString name(const Object& object) const;
    QString roleName(const Object& object) const;
    bool hasState(const Object& object, int state) const;
    // The first object below `from`, depth first, that the test accepts.
    Object find(const Object& from, const std::function<bool(const Object&)>& accept) const;
    Object find(const Object& from, const QString& roleName, const QString& name) const;

    // A table's columns, and its cell at a row and column, as the Table interface gives them.
    int columnCount(const Object& table) const;
    Object cellAt(const Object& table, int row, int column) const;

    QStringList actionNames(const Object& object) const;
    // Does the action of that name, as a screen reader does; false if the object
    // has none or refuses.
    bool doAction(const Object& object, const QString& actionName) const;

    QList<Event> events() const { return events_; }
    void clearEvents() { events_.clear(); }

private slots:
    void keepEvent(const QDBusMessage& message);

private:
    QDBusMessage call(const Object& object, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const;

    QDBusConnection bus_{QString()};
    QList<Event> events_;
};

} // namespace ambrelle::testing
