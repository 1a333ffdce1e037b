#pragma once

#include <QByteArray>
#include <QString>
#include <span>

class Profile;

// The one list of every value the program keeps in its profile, with its type and default.
// Callers read a value through these helpers at every use; nothing is cached.
namespace settings {

enum class ValueType
{
    Integer,
    String,
    Binary
};

struct ProfileValue
{
    const char* section;
    const char* key;
    ValueType type;
    int intDefault;            // integers only
    const char* stringDefault; // strings only; null for "absent"
};

// Section "Capture"
inline constexpr ProfileValue kCaptureType{"Capture", "Type", ValueType::Integer, 3, nullptr};
inline constexpr ProfileValue kHotKey{"Capture", "Key", ValueType::Integer, 1, nullptr};
// Stored as the image id of the highlighter's colour strip. The toolbar reads it with this
// default (red); the first-run test reads it with kFirstRunHighDefault and asks only
// whether a colour was ever stored.
inline constexpr ProfileValue kHighlightColour{"Capture", "High", ValueType::Integer, 360, nullptr};
inline constexpr int kFirstRunHighDefault = 0;
inline constexpr ProfileValue kBoxColour{"Capture", "Box", ValueType::Integer, 356, nullptr};
inline constexpr ProfileValue kTool{"Capture", "Tool", ValueType::Integer, 1, nullptr};
inline constexpr ProfileValue kUser{"Capture", "User", ValueType::Binary, 0, nullptr};
inline constexpr ProfileValue kPassword{"Capture", "Pwd", ValueType::Binary, 0, nullptr};

// Section "Toolbar"
inline constexpr ProfileValue kToolbarLeft{"Toolbar", "Left", ValueType::Integer, -1, nullptr};
inline constexpr ProfileValue kToolbarTop{"Toolbar", "Top", ValueType::Integer, -1, nullptr};

// Section "Server". The host defaults are build settings (build_config.h).
extern const ProfileValue kServerName;
inline constexpr ProfileValue kServerPort{"Server", "port", ValueType::Integer, 80, nullptr};
extern const ProfileValue kUpdateHost;
inline constexpr ProfileValue kUpdateLocation{"Server", "locationupdate", ValueType::String, 0,
                                              "personal/update.txt"};
// A PEM file of certificates that TLS trusts in addition to the system's store, for a
// service with a private certificate authority. Absent: the system's store alone.
inline constexpr ProfileValue kServerCaFile{"Server", "cafile", ValueType::String, 0, nullptr};

// Every value above, in the order listed.
std::span<const ProfileValue> AllProfileValues();

int ReadInt(const Profile& profile, const ProfileValue& value);
int ReadInt(const Profile& profile, const ProfileValue& value, int defaultValue);
bool WriteInt(Profile& profile, const ProfileValue& value, int number);

QString ReadString(const Profile& profile, const ProfileValue& value);
// A null text deletes the value.
bool WriteString(Profile& profile, const ProfileValue& value, const QString& text);

// Empty when absent; an empty array also when present with no bytes.
QByteArray ReadBinary(const Profile& profile, const ProfileValue& value);
bool WriteBinary(Profile& profile, const ProfileValue& value, const QByteArray& bytes);

} // namespace settings
