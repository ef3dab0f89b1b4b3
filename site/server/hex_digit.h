#pragma once

// The value of one hexadecimal digit of a percent escape ("%2F"), or -1 for a
// character that is not one. Request paths and form fields both decode them.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
