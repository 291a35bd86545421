// canio-vcard.sys: the virtual card model as a kernel-mode driver.
//
// DriverEntry creates one device object, with a \DosDevices link of the same
// name, for every object the model names. The dispatch routines are a thin
// shell: IRP_MJ_CREATE opens the model's object and keeps its token in the
// file object, IRP_MJ_CLOSE releases it, IRP_MJ_DEVICE_CONTROL checks the
// transfer and hands the request to the model. Model results become the
// NTSTATUS values that the Win32 layer turns into the errors the library
// expects (ERROR_ACCESS_DENIED for a held instance, and so on).
//
// Dispatch routines of different callers may run at the same time; one fast
// mutex keeps the model to one request at a time.

// The DDK header defines these two itself; in C++ the compiler's intrinsic
// definitions of the same names would clash with them.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ntddk.h>

#include "virtual/model.h"

namespace {

using canio::vcard::result;

// Trivially constructible: static storage, zero until DriverEntry resets it,
// no global constructor.
canio::vcard::model cards;
FAST_MUTEX cards_lock;

// What each device object carries: the model's index of its object.
struct device_extension {
    std::uint32_t index;
};

// The model's token of a handle in FILE_OBJECT->FsContext. A handle without
// a token is a second opener of a held instance that the system let through
// (wine returns the handle before the driver has answered the open): every
// request on it is refused.
constexpr std::uint64_t no_token = 0;

NTSTATUS nt_status(result r) {
    switch (r) {
    case result::ok: return STATUS_SUCCESS;
    case result::invalid_function: return STATUS_INVALID_DEVICE_REQUEST;  // ERROR_INVALID_FUNCTION
    case result::not_found: return STATUS_OBJECT_NAME_NOT_FOUND;          // ERROR_FILE_NOT_FOUND
    case result::access_denied: return STATUS_ACCESS_DENIED;              // ERROR_ACCESS_DENIED
    case result::invalid_handle: return STATUS_INVALID_HANDLE;            // ERROR_INVALID_HANDLE
    case result::no_memory: return STATUS_NO_MEMORY;                      // ERROR_NOT_ENOUGH_MEMORY
    case result::not_ready: return STATUS_DEVICE_NOT_READY;               // ERROR_NOT_READY
    case result::invalid_parameter: return STATUS_INVALID_PARAMETER;      // ERROR_INVALID_PARAMETER
    case result::buffer_too_small: return STATUS_BUFFER_TOO_SMALL;        // ERROR_INSUFFICIENT_BUFFER
    case result::no_more_items: return STATUS_NO_MORE_ENTRIES;            // ERROR_NO_MORE_ITEMS
    }
    return STATUS_UNSUCCESSFUL;  // ERROR_GEN_FAILURE
}

// The kernel's tick in milliseconds, 32 bits, wrapping.
std::uint32_t tick_ms(void*) noexcept {
    LARGE_INTEGER ticks;
    KeQueryTickCount(&ticks);
    return static_cast<std::uint32_t>(static_cast<ULONGLONG>(ticks.QuadPart) * KeQueryTimeIncrement() / 10000);
}

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

std::uint32_t object_of(PDEVICE_OBJECT device) {
    return static_cast<device_extension*>(device->DeviceExtension)->index;
}

std::uint64_t token_of(PFILE_OBJECT file) {
    return file ? reinterpret_cast<std::uint64_t>(file->FsContext) : no_token;
}

NTSTATUS dispatch_create(PDEVICE_OBJECT device, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    char name[32];
    if (!file || !canio::vcard::object_name(object_of(device), name, sizeof name))
        return complete(irp, STATUS_INVALID_PARAMETER);
    file->FsContext = nullptr;
    // The objects have no names below them ("\\.\vcan0a.2\x").
    if (file->FileName.Length != 0) return complete(irp, STATUS_OBJECT_NAME_NOT_FOUND);
    std::uint64_t token = no_token;
    ExAcquireFastMutex(&cards_lock);
    result r = cards.open(name, &token);
    ExReleaseFastMutex(&cards_lock);
    file->FsContext = r == result::ok ? reinterpret_cast<PVOID>(token) : nullptr;
    return complete(irp, nt_status(r));
}

NTSTATUS dispatch_close(PDEVICE_OBJECT, PIRP irp) {
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    std::uint64_t token = token_of(file);
    if (token != no_token) {
        ExAcquireFastMutex(&cards_lock);
        cards.close(token);
        ExReleaseFastMutex(&cards_lock);
        file->FsContext = nullptr;
    }
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatch_cleanup(PDEVICE_OBJECT, PIRP irp) { return complete(irp, STATUS_SUCCESS); }

// Buffered transfer only: the system buffer holds the input and takes the
// reply, max(in_len, out_len) bytes. The model checks each request's lengths
// against its own sizes before it reads or writes a byte.
NTSTATUS dispatch_control(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    const ULONG in_len = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG out_len = stack->Parameters.DeviceIoControl.OutputBufferLength;
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    if (METHOD_FROM_CTL_CODE(code) != METHOD_BUFFERED) return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    if ((in_len != 0 || out_len != 0) && !buffer) return complete(irp, STATUS_INVALID_PARAMETER);
    const std::uint64_t token = token_of(stack->FileObject);
    if (token == no_token) return complete(irp, STATUS_ACCESS_DENIED);

    std::uint32_t returned = 0;
    ExAcquireFastMutex(&cards_lock);
    result r = cards.control(token, code, in_len ? buffer : nullptr, in_len, out_len ? buffer : nullptr, out_len,
                             &returned);
    ExReleaseFastMutex(&cards_lock);
    if (r != result::ok || returned > out_len) returned = 0;
    return complete(irp, nt_status(r), returned);
}

// "\Device\<name>" or "\DosDevices\<name>" in `text`, as a counted string.
void make_name(UNICODE_STRING* out, WCHAR (&text)[64], const char* prefix, const char* name) {
    USHORT n = 0;
    for (const char* p = prefix; *p && n < 63; ++p) text[n++] = static_cast<WCHAR>(*p);
    for (const char* p = name; *p && n < 63; ++p) text[n++] = static_cast<WCHAR>(*p);
    text[n] = 0;
    out->Buffer = text;
    out->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    out->MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
}

// Removes every link and device DriverEntry made (all of them, or those made
// before a failure).
void remove_devices(PDRIVER_OBJECT driver) {
    while (PDEVICE_OBJECT device = driver->DeviceObject) {
        char name[32];
        if (canio::vcard::object_name(object_of(device), name, sizeof name)) {
            WCHAR text[64];
            UNICODE_STRING link;
            make_name(&link, text, "\\DosDevices\\", name);
            IoDeleteSymbolicLink(&link);
        }
        IoDeleteDevice(device);
    }
}

void driver_unload(PDRIVER_OBJECT driver) { remove_devices(driver); }

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    ExInitializeFastMutex(&cards_lock);
    cards.reset(&tick_ms, nullptr);
    driver->MajorFunction[IRP_MJ_CREATE] = dispatch_create;
    driver->MajorFunction[IRP_MJ_CLOSE] = dispatch_close;
    driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch_cleanup;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch_control;
    driver->DriverUnload = driver_unload;

    for (std::uint32_t index = 0; index < canio::vcard::object_count; ++index) {
        char name[32];
        if (!canio::vcard::object_name(index, name, sizeof name)) {
            remove_devices(driver);
            return STATUS_INTERNAL_ERROR;
        }
        WCHAR device_text[64], link_text[64];
        UNICODE_STRING device_name, link_name;
        make_name(&device_name, device_text, "\\Device\\", name);
        make_name(&link_name, link_text, "\\DosDevices\\", name);
        PDEVICE_OBJECT device = nullptr;
        NTSTATUS status = IoCreateDevice(driver, sizeof(device_extension), &device_name, 0x8000, 0, FALSE, &device);
        if (!NT_SUCCESS(status)) {
            remove_devices(driver);
            return status;
        }
        static_cast<device_extension*>(device->DeviceExtension)->index = index;
        device->Flags |= DO_BUFFERED_IO;
        status = IoCreateSymbolicLink(&link_name, &device_name);
        if (!NT_SUCCESS(status)) {
            remove_devices(driver);
            return status;
        }
        device->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    return STATUS_SUCCESS;
}
