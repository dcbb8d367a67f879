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
-- The host stops: its session leaves the list once it has gone unheard for the list's time-out,
-- which a loaded machine's slow frames can make look longer or shorter from here; what shows on
-- any machine is that it goes, and only after the stop.
WaitUntil(function() return MarkTime("stopped") ~= nil end, "host stop")
if WaitUntil(function() return GetOnlineSessionsCount() == 0 end, "session gone") then
    local afterStop = Clock() - MarkTime("stopped")
    if afterStop > 0 then
        Trace("arena2 gone after the host stopped")
    else
        Trace("arena2 gone " .. -afterStop .. " s before the stop")
    end
end
