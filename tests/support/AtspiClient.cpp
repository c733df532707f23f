// SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/AtspiClient.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace ambrelle::testing {

namespace {

// Reads and drives another program's accessibility tree through blocking D-Bus calls.
// connectToBus() has to succeed first, since it opens the bus_ that the other calls go through.
// Readers such as children() and name() send through call() and give an empty value on an error
// reply, so a failed call looks the same as nothing there. find() walks the tree with children(),
// and doAction() turns a name into an index with actionNames(). Events take their own path:
// listen() subscribes, and keepEvent() appends to events_ whenever the event loop delivers a
// signal.
constexpr int CallTimeoutMs = 10000;
const QString RegistryService = QStringLiteral("org.a11y.atspi.Registry");
const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString ActionInterface = QStringLiteral("org.a11y.atspi.Action");
const QString TableInterface = QStringLiteral("org.a11y.atspi.Table");
// Qt keeps connections by name for the whole process, so clients in one process share this one.
const QString ConnectionName = QStringLiteral("ambrelle-atspi-client");

// Unpacks an array of (bus name, object path) structures, the form in which GetChildren answers. A
// QDBusArgument is read as a cursor, so the begin and end calls have to follow the reply's
// signature exactly.
QList<AtspiClient::Object> ObjectList(const QDBusArgument& argument)
{
    QList<AtspiClient::Object> objects;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        objects.append({service, path.path()});
    }
    argument.endArray();
    return objects;
}

} // namespace

bool AtspiClient::connectToBus(const QString& runtimeFolder, QString* error)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        *error = QStringLiteral("no session bus: run under dbus-run-session");
        return false;
    }
    // The bus launcher names its socket after the display alone, in the runtime
    // folder: two sessions at once, each with a folder of its own, keep apart.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // This has to come before GetAddress: the bus passes its activation environment only to
    // services it starts afterwards, and asking org.a11y.Bus for the address is what starts it.
    QDBusMessage place = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    place.setArguments({QVariant::fromValue(
        QMap<QString, QString>{{QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder}})});
    const QDBusMessage placed = session.call(place, QDBus::Block, CallTimeoutMs);
    if (placed.type() == QDBusMessage::ErrorMessage) {
        *error = QStringLiteral("the session bus keeps its environment: ") + placed.errorMessage();
        return false;
    }
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = session.call(ask, QDBus::Block, CallTimeoutMs);
    if (!address.isValid()) {
        *error =
            QStringLiteral("no accessibility bus (at-spi2-core): ") + address.error().message();
        return false;
    }
    // What a screen reader says when it starts: programs that start from now on
    // switch their side of the bus on.
    for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
        QDBusMessage enable = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        // Set takes its value as a D-Bus variant. The QDBusVariant wrapper makes it one; a bare
        // bool would be sent as a plain boolean, and the signature would not match.
        enable.setArguments({QStringLiteral("org.a11y.Status"), QString::fromLatin1(property),
                             QVariant::fromValue(QDBusVariant(true))});
        const QDBusMessage reply = session.call(enable, QDBus::Block, CallTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            *error = QStringLiteral("accessibility cannot be switched on: ") + reply.errorMessage();
            return false;
        }
    }
    // The accessibility bus is a bus of its own, apart from the session bus: objects and events
    // are reached only through this connection.
    bus_ = QDBusConnection::connectToBus(address.value(), ConnectionName);
    if (!bus_.isConnected()) {
        *error = QStringLiteral("cannot connect to the accessibility bus at ") + address.value();
        return false;
    }
    return true;
}

bool AtspiClient::listen(const QString& eventType, QString* error)
{
    // "object:property-change:accessible-name" is heard as PropertyChange of
    // org.a11y.atspi.Event.Object.
    const QStringList parts = eventType.split(QLatin1Char(':'));
    if (parts.size() < 2) {
        *error = QStringLiteral("not an event type: ") + eventType;
        return false;
    }
    // "property-change" is split into "property" and "change", which join as "PropertyChange". The
    // part after the second colon has no place in the signal's name, so the subscription below
    // also lets through property changes with another detail.
    QString member;
    for (const QString& word : parts.at(1).split(QLatin1Char('-')))
        member += word.left(1).toUpper() + word.mid(1);
    const QString interface = QStringLiteral("org.a11y.atspi.Event.") +
                              parts.at(0).left(1).toUpper() + parts.at(0).mid(1);
    // The empty service and path match any sender and any object. Subscribing comes before
    // RegisterEvent, so that an event sent as soon as the registry agrees already finds the slot
    // connected.
    if (!bus_.connect(QString(), QString(), interface, member, this,
                      SLOT(keepEvent(QDBusMessage)))) {
        *error = QStringLiteral("cannot watch ") + interface + QLatin1Char('.') + member;
        return false;
    }
    const QDBusMessage reply =
        call({RegistryService, QStringLiteral("/org/a11y/atspi/registry")},
             QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
             {eventType, QStringList(), QString()});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *error = QStringLiteral("the registry refuses %1: %2").arg(eventType, reply.errorMessage());
        return false;
    }
    return true;
}

void AtspiClient::keepEvent(const QDBusMessage& message)
{
    // Argument 0 is taken as the detail and argument 3 as the value; a message too short to hold
    // both is dropped.
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 4)
        return;
    // Qt's side of the bus sends the object itself instead of its new name: a
    // screen reader reads the name then, and so does this.
    const Object source{message.service(), message.path()};
    // The value can arrive wrapped as a D-Bus variant. It is unwrapped first, because the test
    // below asks for the type of the content, not of the wrapper.
    QVariant value = arguments.at(3);
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (arguments.at(0).toString() == QLatin1String("accessible-name") &&
        value.metaType() != QMetaType::fromType<QString>())
        value = name(source);
    // A name fetched above is the one the object has when this slot runs, not when the signal was
    // sent: after two quick renames, both events can carry the second name.
    events_.append({arguments.at(0).toString(), value, source});
}

// Waits up to CallTimeoutMs for the reply. A failure or a time-out comes back as an ErrorMessage,
// so callers look at the type before they unpack. The wait does not run the event loop: signals
// that arrive meanwhile reach keepEvent() only when the loop runs again.
QDBusMessage AtspiClient::call(const Object& object, const QString& interface,
                               const QString& method, const QVariantList& arguments) const
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(object.service, object.path, interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, CallTimeoutMs);
}

// The children of the registry's root are the applications, each known by its bus name alone. The
// bus itself is asked which process owns that name, and the first match with pid is taken.
AtspiClient::Object AtspiClient::application(qint64 pid) const
{
    const QDBusMessage reply =
        call({RegistryService, QStringLiteral("/org/a11y/atspi/accessible/root")},
             AccessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    for (const Object& candidate :
         ObjectList(reply.arguments().constFirst().value<QDBusArgument>())) {
        // An application that has left the bus since the list was made gives an invalid reply here
        // and is passed over.
        const QDBusReply<uint> owner = bus_.interface()->servicePid(candidate.service);
        if (owner.isValid() && owner.value() == pid)
            return candidate;
    }
    return {};
}

QList<AtspiClient::Object> AtspiClient::children(const Object& object) const
{
    const QDBusMessage reply = call(object, AccessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return ObjectList(reply.arguments().constFirst().value<QDBusArgument>());
}

// Asks the object anew at each call; nothing is cached, so a changed name is seen at once.
// Properties.Get answers with a variant, hence the two steps from QDBusVariant to its content to
// the string.
QString AtspiClient::name(const Object& object) const
{
    const QDBusMessage reply =
        call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {AccessibleInterface, QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

QString AtspiClient::roleName(const Object& object) const
{
    const QDBusMessage reply = call(object, AccessibleInterface, QStringLiteral("GetRoleName"));
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

bool AtspiClient::hasState(const Object& object, int state) const
{
    const QDBusMessage reply = call(object, AccessibleInterface, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Two 32-bit words of state bits.
    QList<uint> words;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument >> words;
    // State 25 is bit 25 of word 0, and state 40 would be bit 8 of word 1. A state beyond the
    // words received counts as not set.
    const int word = state / 32;
    return word < words.size() && (words.at(word) >> (state % 32)) & 1u;
}

// Tests a child before anything below it, and everything below it before its next sibling. `from`
// itself is not tested. Each object visited costs at least one round trip for its children,
// besides the calls that accept makes, so a narrow starting point saves time.
AtspiClient::Object AtspiClient::find(const Object& from,
                                      const std::function<bool(const Object&)>& accept) const
{
    for (const Object& child : children(from)) {
        if (accept(child))
            return child;
        if (const Object below = find(child, accept); below.isValid())
            return below;
    }
    return {};
}

// Both strings have to match exactly, case included. The role is compared first, so the name is
// fetched only for objects whose role fits.
AtspiClient::Object AtspiClient::find(const Object& from, const QString& role,
                                      const QString& objectName) const
{
    return find(from, [&](const Object& object) {
        return roleName(object) == role && name(object) == objectName;
    });
}

// Gives -1 when the object does not answer, for instance because it has no Table interface, which
// keeps that apart from a table with 0 columns.
int AtspiClient::columnCount(const Object& table) const
{
    const QDBusMessage reply =
        call(table, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {TableInterface, QStringLiteral("NColumns")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toInt();
}

AtspiClient::Object AtspiClient::cellAt(const Object& table, int row, int column) const
{
    const QDBusMessage reply =
        call(table, TableInterface, QStringLiteral("GetAccessibleAt"), {row, column});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QString service;
    QDBusObjectPath path;
    // The reply is a single structure, not an array of them, so ObjectList() cannot read it.
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return {service, path.path()};
}

// Keeps the order of the reply, because doAction() uses a name's position in this list as the
// index it sends.
QStringList AtspiClient::actionNames(const Object& object) const
{
    const QDBusMessage reply = call(object, ActionInterface, QStringLiteral("GetActions"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QStringList names;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString actionName, description, keyBinding;
        argument.beginStructure();
        // Only the name is kept, but all three strings are read, to follow the structure's
        // signature.
        argument >> actionName >> description >> keyBinding;
        argument.endStructure();
        names << actionName;
    }
    argument.endArray();
    return names;
}

// DoAction takes an index, not a name, so the list is read afresh for each call. If two actions
// share a name, the first is done.
bool AtspiClient::doAction(const Object& object, const QString& actionName) const
{
    const int index = static_cast<int>(actionNames(object).indexOf(actionName));
    if (index < 0)
        return false;
    const QDBusReply<bool> done =
        call(object, ActionInterface, QStringLiteral("DoAction"), {index});
    // An error reply makes done invalid and counts as a refusal, like an answer of false.
    return done.isValid() && done.value();
}

} // namespace ambrelle::testing
