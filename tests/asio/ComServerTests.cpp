// The COM rules of the driver module: class objects, the factory, aggregation, reference
// counts and when the module may unload.
#include "AsioTestSupport.h"

using namespace asio_test;

namespace
{
// An aggregating outer object that records what reaches it.
struct OuterUnknown final : public IUnknown
{
    // Every interface id is answered with this object and no reference is taken, so addRefs shows
    // only what the driver itself adds. The pointer is fit only for IUnknown calls.
    HRESULT QueryInterface (REFIID, void** object) override
    {
        ++queries;
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override
    {
        return static_cast<ULONG> (++addRefs);
    }
    // Returns the number of releases so far, not the references left. Nothing is deleted here,
    // because the test keeps the object on its stack.
    ULONG Release() override
    {
        return static_cast<ULONG> (++releases);
    }

    int queries = 0, addRefs = 0, releases = 0;
};

// An id that neither the module nor its objects implement, used to provoke E_NOINTERFACE.
constexpr GUID unknownInterface { 0x12345678, 0x1234, 0x1234, { 1, 2, 3, 4, 5, 6, 7, 8 } };
} // namespace

TEST_CASE ("DllGetClassObject answers only its own class with IUnknown or IClassFactory")
{
    const auto& build = ASIO_EACH_BUILD();
    TestEnvironment environment;
    LoadedModule module (build.modulePath);

    struct Case
    {
        const char* what;
        const GUID* classId;
        const GUID* interfaceId;
        HRESULT expected;
    };
    // The second row passes the class id as the interface id: CreateInstance takes it for IASIO,
    // but the module itself must refuse it, since it hands out the factory and not the driver.
    const Case cases[] = {
        { "the other build's class id", &otherBuild (build).classId, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE },
        { "the driver interface asked of the module", &build.classId, &build.classId, E_NOINTERFACE },
        { "an unknown interface", &build.classId, &unknownInterface, E_NOINTERFACE },
        { "IUnknown", &build.classId, &IID_IUnknown, S_OK },
        { "IClassFactory", &build.classId, &IID_IClassFactory, S_OK },
    };
    for (const auto& c : cases)
    {
        INFO (build.label << ": " << c.what);
        IUnknown* object = nullptr;
        CHECK (module.getClassObject (*c.classId, *c.interfaceId, reinterpret_cast<void**> (&object)) == c.expected);
        CHECK ((object != nullptr) == (c.expected == S_OK));
        if (object != nullptr)
        {
            // A new factory holds exactly one reference.
            CHECK (object->AddRef() == 2);
            CHECK (object->Release() == 1);
            CHECK (object->Release() == 0);
        }
    }
}

TEST_CASE ("The class factory creates driver objects by the COM rules")
{
    const auto& build = ASIO_EACH_BUILD();
    INFO (build.label);
    TestEnvironment environment;
    LoadedModule module (build.modulePath);
    auto factory = classFactory (module, build);

    SECTION ("factory interfaces")
    {
        // Starts as a non-null dummy, so the null seen after the refused query can only have been
        // written by QueryInterface.
        void* object = reinterpret_cast<void*> (1);
        CHECK (factory->QueryInterface (IID_IClassFactory, nullptr) == E_POINTER);
        CHECK (factory->QueryInterface (unknownInterface, &object) == E_NOINTERFACE);
        CHECK (object == nullptr);
        CHECK (factory->QueryInterface (IID_IUnknown, &object) == S_OK);
        CHECK (object == factory.get());
        // Gives back the reference that the successful query added; object and factory are the
        // same pointer.
        factory->Release();
    }

    SECTION ("a driver object counts its references and lets the module unload when gone")
    {
        IASIO* driver = nullptr;
        CHECK (factory->CreateInstance (nullptr, build.classId, nullptr) == E_POINTER);
        REQUIRE (factory->CreateInstance (nullptr, build.classId, reinterpret_cast<void**> (&driver)) == S_OK);
        CHECK (module.canUnloadNow() == S_FALSE);
        // The count runs 1 after creation, 2 here, 3 after the query, then 2, 1 and 0 through the
        // releases.
        CHECK (driver->AddRef() == 2);
        IUnknown* unknown = nullptr;
        CHECK (driver->QueryInterface (IID_IUnknown, reinterpret_cast<void**> (&unknown)) == S_OK);
        CHECK (unknown->Release() == 2);
        CHECK (driver->Release() == 1);
        CHECK (driver->Release() == 0);
        // The factory is still held here, so a live factory alone does not keep the module from
        // unloading; driver objects and server locks do.
        CHECK (module.canUnloadNow() == S_OK);
    }

    SECTION ("a query for an unknown interface destroys the new object")
    {
        void* object = reinterpret_cast<void*> (1);
        CHECK (factory->CreateInstance (nullptr, unknownInterface, &object) == E_NOINTERFACE);
        CHECK (object == nullptr);
        CHECK (module.canUnloadNow() == S_OK);
    }

    SECTION ("aggregation hands out only the non-delegating IUnknown, and IASIO calls reach the outer object")
    {
        OuterUnknown outer;
        void* object = nullptr;
        // An aggregated object may be created only through IID_IUnknown, so asking for IASIO
        // directly fails although the same id works without an outer object.
        CHECK (factory->CreateInstance (&outer, build.classId, &object) == E_NOINTERFACE);
        CHECK (object == nullptr);

        IUnknown* inner = nullptr;
        REQUIRE (factory->CreateInstance (&outer, IID_IUnknown, reinterpret_cast<void**> (&inner)) == S_OK);
        IASIO* driver = nullptr;
        REQUIRE (inner->QueryInterface (build.classId, reinterpret_cast<void**> (&driver)) == S_OK);
        CHECK (outer.addRefs == 1); // handing out IASIO adds its reference through the owner

        // Each IUnknown method is called once through IASIO. With the reference from the query
        // above, addRefs becomes 1 + 1 = 2.
        void* through = nullptr;
        driver->QueryInterface (IID_IUnknown, &through);
        driver->AddRef();
        driver->Release();
        CHECK (outer.queries == 1);
        CHECK (outer.addRefs == 2);
        CHECK (outer.releases == 1);

        // Reaches 0 although driver was never released, because that reference was counted on the
        // outer object and not on the inner one.
        CHECK (inner->Release() == 0);
        CHECK (module.canUnloadNow() == S_OK);
    }

    SECTION ("a server lock keeps the module loaded with no object alive")
    {
        CHECK (factory->LockServer (1) == S_OK);
        // The second factory is taken before the first goes, and release() gives up ownership, so
        // it needs the manual Release below. Unlocking through it shows that the lock belongs to
        // the module, not to one factory.
        IClassFactory* second = classFactory (module, build).release();
        factory.reset();
        CHECK (module.canUnloadNow() == S_FALSE);
        CHECK (second->LockServer (0) == S_OK);
        second->Release();
        CHECK (module.canUnloadNow() == S_OK);
    }
}
