// What a test does when the real peer it needs (sshd, cupsd, an SMTP server) cannot start.
#pragma once

#include <gtest/gtest.h>

// Ends the test (or its SetUp) when its peer could not start: a test that cannot talk to its
// peer proves nothing, so it fails with the reason.
#define OV_PEER_UNAVAILABLE(why) GTEST_FAIL() << "peer could not start: " << why
