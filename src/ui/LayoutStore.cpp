/*
 * Stores the user's layout values in an INI file through QSettings, under the group named by
 * KeyPath. Each call opens its own QSettings on the path, so nothing is cached between calls and
 * two stores on the same path see each other's writes.
 */
#include "ui/LayoutStore.h"

#include <QFileInfo>
#include <QSettings>

#include "app/KavoriSettings.h"

namespace kavori::ui {

namespace {
// Builds the full key, "Software/Qel/Kavori/" followed by the value's name.
QString key(const QString& name) { return QString::fromLatin1(TLayoutStore::KeyPath) + "/" + name; }
} // namespace

TLayoutStore::TLayoutStore() : iniPath_(DefaultIniPath()) {}

TLayoutStore::TLayoutStore(const QString& iniPath) : iniPath_(iniPath) {}

QString TLayoutStore::DefaultIniPath() {
    return QString::fromStdString(TKavoriSettings::ConfigDir()) + "/layout.ini";
}

bool TLayoutStore::HasValue(const QString& name) const {
    // Returns early when the file is missing, so that a read never opens QSettings on a file that
    // does not exist.
    if (!QFileInfo::exists(iniPath_)) return false;
    QSettings s(iniPath_, QSettings::IniFormat);
    return s.contains(key(name));
}

int TLayoutStore::ReadInteger(const QString& name, int defaultValue) const {
    if (!QFileInfo::exists(iniPath_)) return defaultValue;
    QSettings s(iniPath_, QSettings::IniFormat);
    const QVariant v = s.value(key(name));
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    // The value is read as text and parsed, so " 42 " reads as 42. "abc", or a number outside the
    // 32-bit range such as 3000000000, gives the default.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > INT32_MAX) return defaultValue;
    return int(n);
}

bool TLayoutStore::ReadBool(const QString& name, bool defaultValue) const {
    // Checked first so that a missing key gives defaultValue. A stored value that is not a number
    // also gives defaultValue, because that is passed on as ReadInteger's default.
    if (!HasValue(name)) return defaultValue;
    return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

QString TLayoutStore::ReadString(const QString& name, const QString& defaultValue) const {
    if (!QFileInfo::exists(iniPath_)) return defaultValue;
    QSettings s(iniPath_, QSettings::IniFormat);
    const QVariant v = s.value(key(name));
    return v.isValid() ? v.toString() : defaultValue;
}

void TLayoutStore::WriteInteger(const QString& name, int value) const {
    QSettings s(iniPath_, QSettings::IniFormat);
    s.setValue(key(name), value);
    // Flushed at once, so the next read, which opens its own QSettings, sees the value.
    s.sync();
}

void TLayoutStore::WriteBool(const QString& name, bool value) const { WriteInteger(name, value ? 1 : 0); }

void TLayoutStore::WriteString(const QString& name, const QString& value) const {
    QSettings s(iniPath_, QSettings::IniFormat);
    s.setValue(key(name), value);
    s.sync();
}

} // namespace kavori::ui
