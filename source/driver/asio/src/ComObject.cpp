/*
 * Implements reference counting for the module's COM objects and the class factory that creates
 * them. A new object starts with a count of 0, and CreateInstance holds a temporary reference
 * while it queries for the requested interface. The two global counters, kept apart from any
 * object's own count, track live objects and server locks.
 */
#include "ComObject.h"

namespace asio_driver
{
std::atomic<long> objectCount { 0 };
std::atomic<long> serverLockCount { 0 };

CUnknown::CUnknown (const char*, IUnknown* outer)
    : owner (outer != nullptr ? outer : &view)
{
}

HRESULT CUnknown::NonDelegatingQueryInterface (REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown)
    {
        *object = nonDelegatingUnknown();
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    // The value returned comes from this one atomic step, so a concurrent change cannot alter it,
    // and it is reported as at least 1.
    const long count = ++refCount;
    return static_cast<ULONG> (count < 1 ? 1 : count);
}

ULONG CUnknown::NonDelegatingRelease()
{
    const long count = --refCount;
    if (count == 0)
    {
        // Back to 1 so that a reference taken and dropped during destruction cannot delete
        // the object a second time.
        refCount = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG> (count < 1 ? 1 : count);
}

bool CUnknown::tryAddRef() noexcept
{
    long count = refCount.load();
    // A failed exchange reloads count, so the loop tests the fresh value again and never raises a
    // count that has reached 0.
    while (count > 0)
        if (refCount.compare_exchange_weak (count, count + 1))
            return true;
    return false;
}

bool CUnknown::releaseUnlessLast() noexcept
{
    long count = refCount.load();
    // With a count of 2 this drops to 1 and returns true; with 1 it changes nothing and returns
    // false, so the caller still holds that reference.
    while (count > 1)
        if (refCount.compare_exchange_weak (count, count - 1))
            return true;
    return false;
}

HRESULT getInterface (IUnknown* unknown, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = unknown;
    // The reference is taken through the pointer handed out, so for an aggregated object's owner
    // it counts on the outer object. The pointer must not be null.
    unknown->AddRef();
    return S_OK;
}

HRESULT CClassFactory::QueryInterface (REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
    {
        *object = static_cast<IClassFactory*> (this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef()
{
    return static_cast<ULONG> (++refCount);
}

ULONG CClassFactory::Release()
{
    if (--refCount == 0)
    {
        delete this;
        return 0;
    }
    return static_cast<ULONG> (refCount);
}

HRESULT CClassFactory::CreateInstance (IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;

    // An aggregated object can only hand its non-delegating IUnknown to its outer object.
    if (outer != nullptr && ! (riid == IID_IUnknown))
        return E_NOINTERFACE;

    HRESULT result = S_OK;
    INonDelegatingUnknown* created = factoryTemplate.create (outer, &result);
    if (created == nullptr)
        return E_OUTOFMEMORY;

    if (FAILED (result))
    {
        // The count is still 0 here, so the object is deleted directly. The cast is needed because
        // the interface's destructor is protected, while CUnknown's is virtual.
        delete static_cast<CUnknown*> (created);
        return result;
    }

    // A failed query drops the only reference and so destroys the object.
    created->NonDelegatingAddRef();
    // On success the count goes from 1 to 2 here and back to 1 below, which leaves the caller the
    // sole reference.
    result = created->NonDelegatingQueryInterface (riid, object);
    created->NonDelegatingRelease();
    return result;
}

HRESULT CClassFactory::LockServer (BOOL lock)
{
    if (lock)
        ++serverLockCount;
    else
        --serverLockCount;
    return S_OK;
}
} // namespace asio_driver
