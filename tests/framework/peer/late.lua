-- The second client: finds the session full, joins once the first client is gone, and sees the
-- host end the session and announce a new one.
NetworkStart(GameName())
WaitUntil(function() return GetOnlineSessionsCount() > 0 and GetOnlineSession(0):GetSessionPlayersNumber() == 2 end, "full session")
Trace("join " .. tostring(JoinNetworkGame("late", GetOnlineSession(0), "pw")))
Mark("found full")
WaitUntil(function() return GetOnlineSessionsCount() > 0 and GetOnlineSession(0):GetSessionPlayersNumber() == 1 end, "free place")
Trace("join " .. tostring(JoinNetworkGame("late", GetOnlineSession(0), "pw")))
WaitUntil(function() return not IsNetworkGame() end, "end")
WaitUntil(function() return GetOnlineSessionsCount() > 0 and GetOnlineSession(0):GetHostName() == "arena2" end,
    "new session")
Trace("heard arena2")
Mark("heard arena2")
-- The host stops: its session leaves the list once it has not been heard for the time-out (0.5 s;
-- announcements come every 0.25 s). Slow frames under load may add to the second bound.
WaitUntil(function() return MarkTime("stopped") ~= nil end, "host stop")
if WaitUntil(function() return GetOnlineSessionsCount() == 0 end, "session gone") then
    local gone = Clock()
    local silence = gone - LastHeard()
    local afterStop = gone - MarkTime("stopped")
    if silence >= 0.45 and afterStop > 0 and afterStop < 1.5 then
        Trace("arena2 gone after the host stopped, 0.5 s after it was last heard")
    else
        Trace("arena2 gone " .. afterStop .. " s after the stop, " .. silence .. " s after it was last heard")
    end
end
