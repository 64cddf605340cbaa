#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

// The one clock of the instrument's face: the panel, the screen and the read-outs all move on
// its ticks, together, so the message thread wakes once per frame for all of them. It runs at
// 30 ticks a second while any of them says something moves, and at 5 when nothing does, so a
// window left open costs next to nothing (the first change after a rest shows within a fifth
// of a second, and from then on at full speed). Shared through juce::SharedResourcePointer;
// message thread.
class FaceClock : private juce::Timer
{
public:
    static constexpr int busyHz = 30, idleHz = 5;
    // How long a change keeps the clock fast: a knob being turned draws smoothly from its
    // second step on.
    static constexpr juce::uint32 busyAfterChangeMs = 500;

    struct Client
    {
        virtual ~Client() = default;
        // One tick: brings the client up to date; true while something on it moves.
        virtual bool tick() = 0;
    };

    FaceClock() { startTimerHz (busyHz); }
    ~FaceClock() override { stopTimer(); }

    void add (Client& client) { clients.push_back (&client); }
    void remove (Client& client)
    {
        clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());
    }

    // A client on the shared clock for as long as it lives.
    struct Ticking : Client
    {
        Ticking() { clock->add (*this); }
        ~Ticking() override { clock->remove (*this); }
        juce::SharedResourcePointer<FaceClock> clock;
    };

private:
    void timerCallback() override
    {
        // A tick may take a client away (a window closing): each is called only while it is still here.
        bool busy = false;
        ticking = clients;
        for (auto* client : ticking)
            if (std::find (clients.begin(), clients.end(), client) != clients.end())
                busy = client->tick() || busy;
        const int interval = 1000 / (busy ? busyHz : idleHz);
        if (getTimerInterval() != interval)
            startTimer (interval);
    }

    std::vector<Client*> clients, ticking;
};
