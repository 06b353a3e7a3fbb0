#pragma once

// The COM object base of the driver: object counting, reference counting and aggregation.
#include <platform/Com.h>

#include <atomic>

namespace asio_driver
{
// Live objects of the module; the module can unload only when it is 0.
extern std::atomic<long> objectCount;
// LockServer locks held by hosts.
extern std::atomic<long> serverLockCount;

class CBaseObject
{
public:
    CBaseObject() noexcept { ++objectCount; }
    CBaseObject (const CBaseObject&) = delete;
    CBaseObject& operator= (const CBaseObject&) = delete;
    ~CBaseObject() { --objectCount; }
};

// The object's own IUnknown: always this object's, never the aggregating owner's.
class INonDelegatingUnknown
{
public:
    virtual HRESULT NonDelegatingQueryInterface (REFIID riid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

class CUnknown : public CBaseObject
    , public INonDelegatingUnknown
{
public:
    // The name is only for diagnostics and is not kept.
    CUnknown (const char* name, IUnknown* outer);
    virtual ~CUnknown() = default;

    HRESULT NonDelegatingQueryInterface (REFIID riid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // The controlling unknown: the outer object when aggregated, else our own.
    IUnknown* getOwner() const noexcept { return owner; }

    // The non-delegating interface in the IUnknown shape a host (or an aggregating outer
    // object) calls through.
    IUnknown* nonDelegatingUnknown() noexcept { return &view; }

    long referenceCount() const noexcept { return refCount.load(); }

protected:
    // For the object's own threads around their calls into the host, which may release the
    // object there: a reference taken only while the object is alive (count above 0), and a
    // release refused when it would be the last, leaving the caller to end the object once
    // it no longer uses it.
    bool tryAddRef() noexcept;
    bool releaseUnlessLast() noexcept;

private:
    struct NonDelegatingView final : public IUnknown
    {
        explicit NonDelegatingView (CUnknown& o)
            : object (o)
        {
        }
        HRESULT QueryInterface (REFIID riid, void** out) override { return object.NonDelegatingQueryInterface (riid, out); }
        ULONG AddRef() override { return object.NonDelegatingAddRef(); }
        ULONG Release() override { return object.NonDelegatingRelease(); }
        CUnknown& object;
    };

    NonDelegatingView view { *this };
    IUnknown* owner;
    std::atomic<long> refCount { 0 };
};

// Hands out an interface: stores it and adds a reference through it.
HRESULT getInterface (IUnknown* unknown, void** object);

using ObjectCreator = INonDelegatingUnknown* (*) (IUnknown* outer, HRESULT* result);

struct FactoryTemplate
{
    const wchar_t* name;
    const GUID* classId;
    ObjectCreator create;
    void (*init) (bool loading, const GUID* classId);
};

class CClassFactory final : public IClassFactory
{
public:
    explicit CClassFactory (const FactoryTemplate& row) noexcept
        : factoryTemplate (row)
    {
    }

    HRESULT QueryInterface (REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance (IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer (BOOL lock) override;

private:
    ~CClassFactory() = default;

    const FactoryTemplate& factoryTemplate;
    long refCount = 0;
};

// The one-row factory table of the module.
extern const FactoryTemplate factoryTemplates[];
extern const int factoryTemplateCount;
} // namespace asio_driver
