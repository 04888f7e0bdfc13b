#pragma once
// GCC 12 at -O3 (i686) reports -Wrestrict overlaps inside inlined
// std::basic_string copies that cannot happen (GCC bug 105329). The warning
// is switched off around the one statement it hits, never more widely:
//   VARN_GCC12_RESTRICT_BEGIN
//   text += a + b;
//   VARN_GCC12_RESTRICT_END
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define VARN_GCC12_RESTRICT_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define VARN_GCC12_RESTRICT_END _Pragma("GCC diagnostic pop")
#else
#define VARN_GCC12_RESTRICT_BEGIN
#define VARN_GCC12_RESTRICT_END
#endif
