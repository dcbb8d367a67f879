-- The second client: finds the session full, joins once the first client is gone, and sees the
-- host end the session and announce a new one.
NetworkStart("peertest")
WaitUntil(function() return GetOnlineSessionsCount() > 0 and GetOnlineSession(0):GetSessionPlayersNumber() == 2 end,
    60, "full session")
Trace("join " .. tostring(JoinNetworkGame("late", GetOnlineSession(0), "pw")))
WaitUntil(function() return GetOnlineSessionsCount() > 0 and GetOnlineSession(0):GetSessionPlayersNumber() == 1 end,
    40, "free place")
Trace("join " .. tostring(JoinNetworkGame("late", GetOnlineSession(0), "pw")))
WaitUntil(function() return not IsNetworkGame() end, 20, "end")
WaitUntil(function() return GetOnlineSessionsCount() > 0 and GetOnlineSession(0):GetHostName() == "arena2" end, 10,
    "new session")
Trace("heard arena2")
