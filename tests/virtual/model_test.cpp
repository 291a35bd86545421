// The card model on its own, with separate input and output buffers that
// have guard bytes behind them, as a kernel-mode shell would hand them over.
#include "virtual/model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "virtual/request_table.h"

namespace canio::test {
namespace {

using vcard::result;

std::uint32_t fake_now = 0;
std::uint32_t read_fake_now(void*) noexcept { return fake_now; }

// Large: static storage, as every shell keeps it.
vcard::model the_model;

class Model : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 5000;
        the_model.reset(&read_fake_now, nullptr);
    }
    std::uint64_t open(const char* name) {
        std::uint64_t token = 0;
        EXPECT_EQ(the_model.open(name, &token), result::ok) << name;
        return token;
    }
};

constexpr std::uint8_t guard = 0xa5;
constexpr std::size_t guard_size = 64;

// A buffer of `n` bytes filled with `fill`, followed by guard bytes.
struct guarded {
    std::vector<std::uint8_t> bytes;
    std::size_t n;
    guarded(std::size_t size, std::uint8_t fill) : bytes(size + guard_size, guard), n(size) {
        std::memset(bytes.data(), fill, size);
    }
    std::uint8_t* data() { return bytes.data(); }
    bool guard_intact() const {
        for (std::size_t i = n; i < bytes.size(); ++i)
            if (bytes[i] != guard) return false;
        return true;
    }
};

TEST_F(Model, EveryObjectNameOpensItsOwnObject) {
    std::set<std::string> names;
    for (std::uint32_t i = 0; i < vcard::object_count; ++i) {
        char name[32];
        ASSERT_TRUE(vcard::object_name(i, name, sizeof name)) << i;
        names.insert(name);
        std::uint64_t token = 0;
        ASSERT_EQ(the_model.open(name, &token), result::ok) << name;
        EXPECT_NE(token, 0u);
    }
    EXPECT_EQ(names.size(), vcard::object_count);
    EXPECT_EQ(names.count("vcan0.info"), 1u);
    EXPECT_EQ(names.count("vcan0a.init"), 1u);
    EXPECT_EQ(names.count("vcan1b.127"), 1u);
    char name[32];
    EXPECT_FALSE(vcard::object_name(vcard::object_count, name, sizeof name));
    EXPECT_FALSE(vcard::object_name(0, name, 10));  // "vcan0.info" needs 11 bytes
    EXPECT_TRUE(vcard::object_name(0, name, 11));
}

TEST_F(Model, AStaleTokenNamesNothing) {
    std::uint64_t first = open("vcan0a.2");
    the_model.close(first);
    std::uint64_t second = open("vcan0a.2");
    EXPECT_NE(first, second);
    std::uint8_t reply[44];
    std::uint32_t returned = 7;
    EXPECT_EQ(the_model.control(first, IOCTL_CANIO_READ_CLOCK, nullptr, 0, reply, sizeof reply, &returned),
              result::invalid_handle);
    EXPECT_EQ(returned, 0u);
    the_model.close(first);  // ignored: the instance stays held by the second opener
    std::uint64_t third = 0;
    EXPECT_EQ(the_model.open("vcan0a.2", &third), result::access_denied);
    EXPECT_EQ(the_model.control(0, IOCTL_CANIO_READ_CLOCK, nullptr, 0, reply, sizeof reply, &returned),
              result::invalid_handle);
    EXPECT_EQ(the_model.control(~std::uint64_t{0}, IOCTL_CANIO_READ_CLOCK, nullptr, 0, reply, sizeof reply, &returned),
              result::invalid_handle);
}

// Each request with one byte too few on each side it uses: refused with
// nothing written, not even within the buffer.
TEST_F(Model, ShortBuffersAreRefusedWithoutAWrite) {
    std::uint64_t token = open("vcan0a.2");
    for (const auto& r : vrequest::all) {
        if (r.size == 0) continue;
        SCOPED_TRACE(r.name);
        const std::uint32_t full = r.size, short_by_one = r.size - 1;
        if (r.shape & vrequest::input) {
            guarded in(short_by_one, 0), out(full, 0x5a);
            std::uint32_t returned = 7;
            EXPECT_EQ(the_model.control(token, r.code, in.data(), short_by_one, out.data(),
                                        (r.shape & vrequest::output) ? full : 0, &returned),
                      result::invalid_parameter);
            EXPECT_EQ(returned, 0u);
            EXPECT_EQ(out.bytes, guarded(full, 0x5a).bytes);
            EXPECT_EQ(the_model.control(token, r.code, nullptr, 0, nullptr, 0, &returned),
                      result::invalid_parameter);
        }
        if (r.shape & vrequest::output) {
            guarded in(full, 0), out(short_by_one, 0x5a);
            std::uint32_t returned = 7;
            EXPECT_EQ(the_model.control(token, r.code, in.data(), (r.shape & vrequest::input) ? full : 0,
                                        out.data(), short_by_one, &returned),
                      result::buffer_too_small);
            EXPECT_EQ(returned, 0u);
            EXPECT_EQ(out.bytes, guarded(short_by_one, 0x5a).bytes);
        }
    }
}

// Each request with exactly its size, separate buffers and zero input: the
// card knows it (the queue mapping it refuses on purpose), writes within
// the reply, reports no more than it wrote and leaves the input alone.
TEST_F(Model, EveryRequestIsKnownAndStaysWithinItsBuffers) {
    std::uint64_t token = open("vcan0a.2");
    for (const auto& r : vrequest::all) {
        SCOPED_TRACE(r.name);
        guarded in(r.size, 0), out(r.size, 0x5a);
        std::uint32_t returned = 7;
        result got = the_model.control(token, r.code, (r.shape & vrequest::input) ? in.data() : nullptr,
                                       (r.shape & vrequest::input) ? r.size : 0,
                                       (r.shape & vrequest::output) ? out.data() : nullptr,
                                       (r.shape & vrequest::output) ? r.size : 0, &returned);
        if (r.code == IOCTL_CANIO_MAP_RX_QUEUE)
            EXPECT_EQ(got, result::invalid_function);
        else
            EXPECT_NE(got, result::invalid_function);
        EXPECT_LE(returned, (r.shape & vrequest::output) ? r.size : 0u);
        EXPECT_TRUE(in.guard_intact());
        EXPECT_TRUE(out.guard_intact());
        EXPECT_EQ(in.bytes, guarded(r.size, 0).bytes);
        if (got != result::ok) {
            EXPECT_EQ(out.bytes, guarded(r.size, 0x5a).bytes);
        }
    }
}

// Sent in place with separate buffers, the reply keeps the request's bytes it
// does not answer: the extended-information loop relies on that.
TEST_F(Model, AnInPlaceReplyKeepsTheRequestBytesItDoesNotSet) {
    std::uint64_t token = open("vcan1a.2");
    std::uint8_t in[128] = {}, out[128];
    std::memset(out, 0xee, sizeof out);
    std::uint32_t command = 22, area = 32;
    std::uint16_t position = 22, type = 1;
    std::memcpy(in + 0, &command, 4);
    std::memcpy(in + 8, &area, 4);
    std::memcpy(in + 44, &area, 4);
    std::memcpy(in + 48, &position, 2);
    std::memcpy(in + 52, &type, 2);
    in[70] = 0x77;  // a request-area byte the card does not look at
    std::uint32_t returned = 0;
    ASSERT_EQ(the_model.control(token, IOCTL_CANIO_QUERY_INFO, in, sizeof in, out, sizeof out, &returned), result::ok);
    EXPECT_EQ(returned, 128u);
    EXPECT_EQ(std::memcmp(out + 44, in + 44, 128 - 44), 0);
    std::uint16_t count;
    std::memcpy(&count, out + 14, 2);
    EXPECT_EQ(count, 22);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 18), 22), "channels on one simula");
}

TEST_F(Model, CallerSizedRepliesFitTheSmallestBuffer) {
    std::uint64_t token = open("vcan0.info");
    guarded text(1, 0x5a);
    std::uint32_t returned = 0;
    ASSERT_EQ(the_model.control(token, IOCTL_CANIO_GET_DEBUG_STRINGS, nullptr, 0, text.data(), 1, &returned),
              result::ok);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(text.bytes[0], 0);
    EXPECT_TRUE(text.guard_intact());

    guarded wide(3, 0x5a);  // room for one UTF-16 unit: the terminator
    ASSERT_EQ(the_model.control(token, IOCTL_CANIO_GET_CARD_DEVDESCR, nullptr, 0, wide.data(), 3, &returned),
              result::ok);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(wide.bytes[0], 0);
    EXPECT_EQ(wide.bytes[1], 0);
    EXPECT_EQ(wide.bytes[2], 0x5a);
    EXPECT_TRUE(wide.guard_intact());
}

}  // namespace
}  // namespace canio::test
