#pragma once

// Our own declarations of the COM types an in-process server and its hosts use.
#include <cstdint>
#include <cstring>

#include "platform/Types.h"

using HRESULT = std::int32_t;

#ifndef STDMETHODCALLTYPE
    #define STDMETHODCALLTYPE
#endif

struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator== (const GUID& a, const GUID& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (GUID)) == 0;
}

inline bool IsEqualGUID (const GUID& a, const GUID& b) noexcept
{
    return a == b;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT> (0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT> (0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT> (0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT> (0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT> (0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT> (0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT> (0x80040111u);

constexpr bool SUCCEEDED (HRESULT hr) noexcept
{
    return hr >= 0;
}
constexpr bool FAILED (HRESULT hr) noexcept
{
    return hr < 0;
}

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
// {00000001-0000-0000-C000-000000000046}
inline constexpr GUID IID_IClassFactory { 0x00000001, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

struct IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

using LPUNKNOWN = IUnknown*;

struct IClassFactory : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateInstance (IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer (BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Entry points of an in-process server, as a host looks them up.
using DllGetClassObjectFn = HRESULT (*) (REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

namespace platform
{
    // Registry text of a GUID: braces and upper-case hexadecimal, 38 characters.
    // Returns false when the buffer holds fewer than 39 characters.
    bool guidToString (const GUID& guid, char* text, std::size_t capacity) noexcept;

    // Parses the braced registry form (either case); false on anything else.
    bool guidFromString (const char* text, GUID& guid) noexcept;
} // namespace platform
