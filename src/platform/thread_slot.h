// Pointer-sized values of the calling thread for the seam's layers, one a slot, read
// and written without allocating (thread_local in a DLL would take the C
// runtime's heap and keep the DLL loaded), and keeping the thread's last
// error. Null until set. The trace's slot holds the export call a thread is
// in; the faults' slot whether the thread's last call was answered by a
// fault rule (base/answers.h). Implemented beside the private heap
// (private_heap_*.cpp).
#pragma once

namespace canio::platform {

enum class thread_slot : unsigned { trace_call, fault_answer };
inline constexpr unsigned thread_slot_count = 2;
void* thread_value(thread_slot slot = thread_slot::trace_call) noexcept;
void set_thread_value(void* value, thread_slot slot = thread_slot::trace_call) noexcept;
// A slot is made before its first use; closing frees every slot, after the
// last use, while no other thread uses them. False when the system has no
// slot left.
bool open_thread_value(thread_slot slot = thread_slot::trace_call) noexcept;
void close_thread_value() noexcept;

}  // namespace canio::platform
