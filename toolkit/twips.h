#pragma once

#include <QString>

#include <cmath>

// What a window's description and its controls are measured in: twips, the
// one rule that turns them into pixels, colours, and the properties that tell
// their control when they change.

namespace kestrava {

// Twips are 1/1440 inch; at 96 dots per inch one logical pixel is 15 twips.
inline constexpr double kTwipsPerPixel = 15.0;

// The one place where twips become logical pixels. Halves round away from
// zero, so 202.5 twips (13.5 px) lands on pixel 14 and -2380 twips on -159.
inline int toPixels(double twips)
{
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

inline double toTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

// Colours are stored the way the window descriptions give them: 0x00BBGGRR.
struct Colour {
    quint32 bgr = 0;
    int red() const { return bgr & 0xff; }
    int green() const { return (bgr >> 8) & 0xff; }
    int blue() const { return (bgr >> 16) & 0xff; }
    bool operator==(const Colour&) const = default;
};

// Whatever holds properties is told when one of them changes, so that it can
// bring its on-screen counterpart up to date.
class PropertyOwner {
public:
    virtual void propertyChanged() = 0;

protected:
    ~PropertyOwner() = default;
};

// A position or size in twips. Arithmetic happens in double precision; the
// stored value is the result rounded to single precision, and every read
// gives back exactly what was stored. The stored value is the truth: the
// widget on screen only follows it.
class Twips {
public:
    Twips(PropertyOwner& owner, float value) : m_owner(owner), m_value(value) {}
    Twips(const Twips&) = delete;

    Twips& operator=(const Twips& other) { return *this = double(other); }
    Twips& operator=(double value)
    {
        const float stored = static_cast<float>(value);
        if (stored != m_value) {
            m_value = stored;
            m_owner.propertyChanged();
        }
        return *this;
    }
    Twips& operator+=(double delta) { return *this = double(m_value) + delta; }
    Twips& operator-=(double delta) { return *this = double(m_value) - delta; }
    // For the owner's own derived sizes (a label fitted to its caption, a
    // picture's natural size): stored without telling the owner, which is
    // bringing itself up to date already.
    void assignQuietly(double value) { m_value = static_cast<float>(value); }

    operator double() const { return m_value; }
    float value() const { return m_value; }

private:
    PropertyOwner& m_owner;
    float m_value;
};

// Any other property: a value that tells its owner when it really changes.
// Setting it to the value it already has is not a change (a running timer
// set to Enabled = true goes on running undisturbed).
template <class T>
class Property {
public:
    Property(PropertyOwner& owner, T value) : m_owner(owner), m_value(std::move(value)) {}
    Property(const Property&) = delete;

    Property& operator=(const Property& other) { return *this = other.value(); }
    Property& operator=(const T& value)
    {
        if (!(m_value == value)) {
            m_value = value;
            m_owner.propertyChanged();
        }
        return *this;
    }

    operator const T&() const { return m_value; }
    const T& value() const { return m_value; }

private:
    PropertyOwner& m_owner;
    T m_value;
};

} // namespace kestrava
