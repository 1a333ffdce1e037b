/*
 * Turns each typed read or write into one call on the caller's Profile, taking section and key
 * from a ProfileValue. The type field is not checked here, so callers must pick the helper that
 * matches it.
 */
#include "settings/profile_keys.h"

#include "platform/profile/profile.h"
#include "settings/build_config.h"

#include <array>

namespace settings {

// Defined here, not inline in the header, so that users of the header need not include
// build_config.h.
const ProfileValue kServerName{"Server", "name", ValueType::String, 0, build_config::kWebHost};
const ProfileValue kUpdateHost{"Server", "update", ValueType::String, 0,
                               build_config::kPluginsHost};

namespace {

QString Section(const ProfileValue& v)
{
    return QString::fromLatin1(v.section);
}

QString Key(const ProfileValue& v)
{
    return QString::fromLatin1(v.key);
}

} // namespace

std::span<const ProfileValue> AllProfileValues()
{
    // Static because the returned span only points into it. Keep the count in step with the list:
    // an entry too many does not compile, one too few leaves an element with null section and key.
    static const std::array<ProfileValue, 14> all{
        kCaptureType, kHotKey,     kHighlightColour, kBoxColour,   kTool,
        kUser,        kPassword,   kToolbarLeft,     kToolbarTop,  kServerName,
        kServerPort,  kUpdateHost, kUpdateLocation,  kServerCaFile};
    return all;
}

int ReadInt(const Profile& profile, const ProfileValue& value)
{
    return ReadInt(profile, value, value.intDefault);
}

int ReadInt(const Profile& profile, const ProfileValue& value, int defaultValue)
{
    return profile.GetProfileInt(Section(value), Key(value), defaultValue);
}

bool WriteInt(Profile& profile, const ProfileValue& value, int number)
{
    return profile.WriteProfileInt(Section(value), Key(value), number);
}

QString ReadString(const Profile& profile, const ProfileValue& value)
{
    // With a null stringDefault, as in kServerCaFile, the fallback is a null QString.
    const QString fallback =
        value.stringDefault ? QString::fromUtf8(value.stringDefault) : QString();
    return profile.GetProfileString(Section(value), Key(value), fallback);
}

bool WriteString(Profile& profile, const ProfileValue& value, const QString& text)
{
    return profile.WriteProfileString(Section(value), Key(value), text);
}

QByteArray ReadBinary(const Profile& profile, const ProfileValue& value)
{
    // Starts empty, which is what the caller gets if the read leaves it untouched.
    QByteArray bytes;
    profile.GetProfileBinary(Section(value), Key(value), bytes);
    return bytes;
}

bool WriteBinary(Profile& profile, const ProfileValue& value, const QByteArray& bytes)
{
    return profile.WriteProfileBinary(Section(value), Key(value), bytes);
}

} // namespace settings
