// A game of one level with one layer, hosting a network session on 127.0.0.1 announced to a port
// of the program's own (NetTest::kAnnouncementPort).
#pragma once

#include "Brightloom_GameTestSupport.h"
#include "Brightloom_NetworkTestSupport.h"

#include "framework/Brightloom_Layer.h"
#include "framework/Brightloom_Level.h"
#include "framework/Brightloom_Network.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace GameTest {

class HostedGameTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        if (IsSkipped())
            return;
        // The session's event polling measures its time budget on the program's clock.
        Core::SetClockSource(nullptr);
        setenv(Brightloom::KelNet::kHostSetting, "127.0.0.1", 1);
        setenv(Brightloom::KelNet::kBroadcastSetting, "127.0.0.1", 1);
        Brightloom::Game::SetAnnouncementPort(NetTest::kAnnouncementPort);
    }

    // Starts the game on its layer and hosts the session of that name; the network engine.
    Brightloom::KelNet* HostOnOneLayer(const char* session)
    {
        TestGame& game = MakeGame(1);
        m_factory->build = [this](Brightloom::Level& level) {
            m_layer = VW_NEW(Test) Brightloom::Layer(0.0f);
            level.AddLayer(m_layer);
        };
        Start();
        EXPECT_TRUE(game.NetworkStart(session));
        EXPECT_TRUE(game.HostNetworkGame(session, "host", "", 4));
        Brightloom::KelNet* network = game.GetNetworkEngine();
        EXPECT_TRUE(network->IsServer());
        return network;
    }

    // Frames until the condition holds or the patience of a loaded machine runs out.
    bool PassUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < end) {
            Pass();
            usleep(1000);
        }
        return done();
    }

    Brightloom::Layer* m_layer = nullptr;
};

} // namespace GameTest
