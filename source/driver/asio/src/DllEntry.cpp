// The module's exports: the four COM entry points and DllMain.
#include "AsioDice.h"
#include "BuildConfig.h"
#include "ComObject.h"
#include "Registration.h"

#include <platform/Module.h>
#include <platform/Shell.h>

#include <cstdio>
#include <new>

// C linkage keeps the plain names by which a host looks these functions up, and default visibility
// exports them even in a build that hides its symbols.
#define ASIO_DRIVER_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace asio_driver
{
const FactoryTemplate factoryTemplates[] = {
    { L"ASIODICE", &build.classId, createAsioDice, nullptr },
};
// Must equal the number of rows above: DllGetClassObject bounds its search by it, so a row beyond
// the count is not found and a larger count reads past the table.
const int factoryTemplateCount = 1;

namespace
{
// format needs exactly one int conversion such as %d; code is narrowed to int because long is
// wider on some platforms. Text beyond 159 characters is cut.
void showFailure (const char* format, long code)
{
    char text[160] {};
    std::snprintf (text, sizeof (text), format, static_cast<int> (code));
    MessageBoxA (nullptr, text, build.driverName, MB_OK);
}
} // namespace
} // namespace asio_driver

using namespace asio_driver;

ASIO_DRIVER_EXPORT HRESULT DllGetClassObject (REFCLSID classId, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (! (riid == IID_IUnknown) && ! (riid == IID_IClassFactory))
        return E_NOINTERFACE;

    for (int i = 0; i < factoryTemplateCount; ++i)
    {
        if (! (*factoryTemplates[i].classId == classId))
            continue;
        auto* factory = new (std::nothrow) CClassFactory (factoryTemplates[i]);
        if (factory == nullptr)
        {
            *object = nullptr;
            return E_OUTOFMEMORY;
        }
        // This reference belongs to the caller, who releases it. The cast makes the void pointer
        // an IClassFactory address, which is what the caller will treat it as.
        factory->AddRef();
        *object = static_cast<IClassFactory*> (factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

ASIO_DRIVER_EXPORT HRESULT DllCanUnloadNow()
{
    return serverLockCount > 0 || objectCount != 0 ? S_FALSE : S_OK;
}

ASIO_DRIVER_EXPORT HRESULT DllRegisterServer()
{
    const long result = registerDriver (build.classId, build.moduleName, build.driverName, build.driverName, "Apartment");
    if (result == 0)
        return 0;
    showFailure (build.registerFailureText, result);
    // Negative, so a caller testing with FAILED sees a failure; the detailed code appears only in
    // the message box.
    return -1;
}

ASIO_DRIVER_EXPORT HRESULT DllUnregisterServer()
{
    const long result = unregisterDriver (build.classId, build.moduleName, build.driverName);
    if (result == 0)
        return 0;
    showFailure ("Unregister Server failed (%d)", result);
    return -1;
}

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

ASIO_DRIVER_EXPORT BOOL DllMain (HINSTANCE module, DWORD reason, void*)
{
    if (build.disableThreadCalls && reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls (module);
    return 1;
}

namespace
{
// The loader calls DllMain on Windows; here the module's constructor and destructor do.
__attribute__ ((constructor)) void moduleLoaded()
{
    DllMain (GetModuleHandleA (build.moduleName), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__ ((destructor)) void moduleUnloaded()
{
    // A null handle will do, since DllMain uses it only on attach.
    DllMain (nullptr, DLL_PROCESS_DETACH, nullptr);
}
} // namespace
