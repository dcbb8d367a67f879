-- The first client: joins, talks, makes a group, follows the replicated ball and the host's
-- level change, and is killed at the end.
-- Listening starts after the first frames of a fresh process (window, GL), which are slow.
for _ = 1, 30 do coroutine.yield() end
NetworkStart(GameName())
WaitUntil(function() return GetOnlineSessionsCount() > 0 end, "announcement")
Trace("found " .. GetOnlineSession(0):GetHostName())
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
-- A key that is already down when the keyboard starts reading (a fresh window, the session's
-- start) counts only once it has been let go and pressed again, as a key held over from before
-- would: if the host has not seen it a second after the press, it is let go and pressed anew.
Trace("hold " .. tostring(HoldKey("c")))
WaitingFor = "key seen"
while LastText() ~= "key seen" do
    local frames = 0
    while LastText() ~= "key seen" and frames < 60 do
        frames = frames + 1
        coroutine.yield()
    end
    if LastText() ~= "key seen" then
        ReleaseKey("c")
        for _ = 1, 5 do coroutine.yield() end
        HoldKey("c")
    end
end
WaitingFor = nil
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
