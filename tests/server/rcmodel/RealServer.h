// The real emberline across the real RPC on a data root of its own (the
// test bench's: the shipped parameter file, the simulator's defaults),
// initialised in bypass mode.
#pragma once

#include "tests/support/ServerBench.h"

#include "interface/Rpc.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"

#include <gtest/gtest.h>

class RealServer : public ::testing::Test {
protected:
    void SetUp() override {
        kestrel::test::BenchConfig config;
        config.bypass = true;
        ASSERT_EQ(mBench.Start(config), "");
        mMgr = mBench.MgrPtr();
    }
    void TearDown() override { ReleaseServer(); }
    // Releases the root, which ends the server, and waits for its last log line.
    void ReleaseServer() {
        mMgr.reset();
        mBench.Stop();
    }
    QString AppDir() const { return mBench.AppDir(); }

    kestrel::test::ServerBench mBench;
    std::shared_ptr<_clsTestMgr> mMgr;
};
