#pragma once
// The user layout store: layout.ini in the config folder, group
// "Software/Qel/Kavori". Every read and every write opens the file, does one
// operation and closes it again; reads never create it. Booleans are stored as
// the integers 0 and 1 and any non-zero value reads as true.
#include <QString>

namespace kavori::ui {

class TLayoutStore {
public:
    // layout.ini of the program's config folder.
    TLayoutStore();
    explicit TLayoutStore(const QString& iniPath);

    bool ReadBool(const QString& name, bool defaultValue) const;
    int ReadInteger(const QString& name, int defaultValue) const;
    QString ReadString(const QString& name, const QString& defaultValue) const;
    void WriteBool(const QString& name, bool value) const;
    void WriteInteger(const QString& name, int value) const;
    void WriteString(const QString& name, const QString& value) const;

    bool HasValue(const QString& name) const;
    const QString& IniPath() const { return iniPath_; }

    static constexpr const char* KeyPath = "Software/Qel/Kavori";
    static QString DefaultIniPath();

private:
    QString iniPath_;
};

} // namespace kavori::ui
