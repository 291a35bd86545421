// The minimum a caller could write for each benchmarked single-request
// export: the same request built by hand and sent straight through the
// platform seam. Each takes the export's arguments and lives in a unit of its
// own, so that it meets its arguments as the export does: in registers, as
// run-time values, behind a call.
#pragma once

#include <cstdint>

#include "canio.h"

namespace canio::bench::bare {

canio_status set_bitrate(canio_handle h, std::uint32_t btr0, std::uint32_t btr1);
// The same code again at another address, for the noise row: two identical
// callers differ by where their code lies.
canio_status set_bitrate_copy(canio_handle h, std::uint32_t btr0, std::uint32_t btr1);
canio_status get_chip_param(canio_handle h, std::uint32_t* p1, std::uint32_t* p2, std::uint32_t* p3,
                            std::uint32_t* p4, std::uint32_t* p5);
canio_status set_open_mode(const canio_channel_entry* record, std::uint32_t mode);
canio_status set_acceptance_range(canio_handle h, std::uint32_t first, std::uint32_t second, std::uint32_t flag);
canio_status set_acceptance(canio_handle h, std::uint32_t first, std::uint32_t second);
std::int32_t get_rx_queue_level(canio_handle h);
canio_status reuse_rx_queue(canio_handle target, canio_handle source);
canio_status read_clock(canio_handle h, std::uint32_t* time);
canio_status read_treflist(canio_handle h, void* buffer, std::uint32_t size);
canio_status set_clock_offset(canio_handle target, canio_handle source);
canio_status set_ext_notification(canio_handle h, std::uint64_t n1, std::uint64_t n2, std::uint64_t n3,
                                  std::uint64_t n4, std::uint64_t n5, std::uint64_t n6);
canio_status beep(canio_handle h, std::uint32_t frequency, std::uint32_t duration);
canio_status set_app_name(canio_handle h, const char* name);
canio_status get_card_info_2(canio_handle h, canio_card_info_2* info);
canio_status get_channel_quality(canio_handle h, std::uint32_t* value_4, std::uint32_t* value_16,
                                 std::uint32_t* value_8, std::uint32_t* value_20, std::uint32_t* value_24);
canio_status get_card_devdescr(canio_handle h, char* text, std::int32_t len);
canio_status get_remote_info(canio_handle h, std::uint32_t item, std::uint32_t* value, std::uint32_t size);
canio_status get_extinfo_str(canio_handle h, std::uint32_t type, char* text, std::uint32_t len);
canio_status objbuf_set_filter(canio_handle h, std::int32_t number, std::uint32_t code, std::uint32_t mask);
canio_status objbuf_write(canio_handle h, std::int32_t number, std::uint32_t word_1, const void* data,
                          std::uint32_t word_2, std::uint32_t word_3);
canio_status pin_get_digital(canio_handle h, std::uint32_t pin, void* out);
canio_status pin_set_analog(canio_handle h, std::uint32_t pin, float value);
canio_status script_control(canio_handle h, std::uint32_t first_word, std::uint32_t sub_command,
                            std::uint32_t second_word, std::uint32_t extra_1, std::uint32_t extra_2, void* data,
                            std::int32_t length, std::uint8_t value8);
canio_status script_set_envvar(canio_handle h, std::uint32_t word, const void* data, std::int32_t length);
canio_status envvar_get_info(canio_handle h, std::uint32_t word_c, std::uint32_t word_a, std::uint32_t word_b,
                             void* data, std::int32_t length);
// canio_build_app_info_list and canio_delete_app_info_list of its list.
void app_info_list();

}  // namespace canio::bench::bare
