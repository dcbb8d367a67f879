-- The first client: joins, talks, makes a group, follows the replicated ball and the host's
-- level change, and is killed at the end.
-- The first frames of a fresh process (window, GL) are slow: listening starts after them, so that
-- the time to hear the session is the network's, not the start-up's. Announcements come every
-- 0.25 s; the bound allows for the slow frames of a loaded machine.
for _ = 1, 30 do coroutine.yield() end
Wait(0.5)
NetworkStart(GameName())
local start = Now()
WaitUntil(function() return GetOnlineSessionsCount() > 0 end, "announcement")
local heard = Now() - start
if heard < 3 then Trace("found " .. GetOnlineSession(0):GetHostName()) else Trace("heard after " .. heard .. " s") end
local session = GetOnlineSession(0)
Trace("players " .. session:GetSessionPlayersNumber() .. " of " .. session:GetSessionMaxPlayers()
    .. " password " .. tostring(session:IsPasswordProtected()))
Trace("join " .. tostring(JoinNetworkGame("guest", session, "nope")))
WaitUntil(function() return GetOnlineSessionsCount() > 0 end, "announcement again")
Trace("join " .. tostring(JoinNetworkGame("guest", GetOnlineSession(0), "pw")))
local net = GetNetworkEngine()
WaitUntil(function() return net:GetSessionPlayersNumber() == 2 end, "players")
local players = net:GetSessionPlayers()
Trace("players " .. players[1]:GetName() .. " " .. players[1]:GetID() .. ", " .. players[2]:GetName() .. " "
    .. players[2]:GetID() .. " local " .. net:GetLocalPlayer():GetName())
Trace("hold " .. tostring(HoldKey("c")))
WaitUntil(function() return LastText() == "key seen" end, "key seen")
ReleaseKey("c")
Trace("send " .. tostring(net:SendTextMessage(true, "hello host")))
WaitUntil(function() return LastText() == "hello guest" end, "text")
local team = NewGroup("team", 1)
Trace("create group " .. tostring(net:CreateGroup(team)))
Wait(0.5)
Trace("destroy group " .. tostring(net:DestroyGroup(team)))
WaitUntil(function() return ReplicaCount() == 1 and math.abs(BallX() - 100) < 0.5 and LayerCount() == 1 end, "ball")
Trace("ball seen in layer of " .. LayerCount())
net:SendTextMessage(true, "ball seen")
WaitUntil(function() return ReplicaCount() == 0 end, "ball gone")
Wait(0.1)
Trace("ball gone, layer of " .. LayerCount())
net:SendTextMessage(true, "ball gone")
WaitUntil(function() return LevelName() == "two" end, "level")
Trace("followed to " .. LevelName())
WaitUntil(function() return ReplicaCount() == 1 and math.abs(BallX() + 40) < 0.5 and LayerCount() == 1 end,
    "ball back")
Trace("ball back in layer of " .. LayerCount())
net:SendTextMessage(true, "ball back")
WaitUntil(function() return LastText() == "die" end, "die")
Trace("waiting to be killed")
Wait(30)
