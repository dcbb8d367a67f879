// The playable levels' board rules and starting sizes, and boards recorded from the set-up for a
// few seed-clock values on each level before its planning became a function of its own: the
// harness scenarios click the gems of seeded boards, so every seed must keep its board.
#pragma once

#include "game/Varrowind_BoardPlan.h"
#include "game/Varrowind_Levels.h"

#include <array>
#include <cstdint>
#include <string>

namespace VarrowindTest {

struct PlayableLevel {
    // The level's index in the game's list (2 to 5: "level1" to "level4").
    unsigned int index;
    const BoardRules* rules;
    // The board preset the level starts with.
    int columns;
    int rows;
    // What the rules must give: the walk's cells of "ship1" to "ship3" (-1: none), wards instead
    // of an enemy, and the hit points of the enemy (or of each ward).
    std::array<int, 3> shipCells;
    bool wards;
    int opponentHp;
};

inline const PlayableLevel kPlayableLevels[] = {
    {2, &Level1::Rules, 7, 7, {3, -1, -1}, false, 4},
    {3, &Level2::Rules, 9, 9, {4, -1, -1}, true, 1},
    {4, &Level3::Rules, 9, 9, {2, 6, -1}, false, 6},
    {5, &Level4::Rules, 13, 11, {2, 6, 10}, false, 9},
};

inline const PlayableLevel& PlayableLevelOf(unsigned int index)
{
    return kPlayableLevels[index - 2];
}

struct RecordedBoard {
    unsigned int level;
    std::uint32_t seed;
    // The cells' colours (0: a ship), row 0 (the lowest on screen) first, rows separated by '/'.
    const char* cells;
    // The enemy's cell, then -1 twice; or the cells of "ward1" to "ward3".
    std::array<int, 3> opponents;
    // The generator's state once the board was set up.
    std::uint32_t finalState;
    // The three values each placed object's clone drew (the colour of its node's bounds), hashed
    // in the order of the objects' names and positions.
    std::uint64_t cloneDraws;
};

inline const RecordedBoard kRecordedBoards[] = {
    {2, 0u, "2250243/2145522/3442213/1131433/3342115/4232425/2134554",
     {27, -1, -1}, 1766373442u, 0x45a96783e78a8dbaull},
    {2, 1007u, "3150332/3253134/4435223/2123421/3213233/4154311/5153223",
     {29, -1, -1}, 3020523120u, 0x2bccd5da7b600947ull},
    {2, 1011u, "4320441/3422334/2433445/3343454/4524223/5332334/5415421",
     {29, -1, -1}, 1411492329u, 0xab83be9c9b113b88ull},
    {2, 4242u, "4410135/5343341/4252512/1244531/2112422/3431313/2242244",
     {36, -1, -1}, 4237063177u, 0x31bc26936381fd5bull},
    {2, 3000000017u, "4330314/1344533/3234122/4242411/1442452/2211534/3244354",
     {42, -1, -1}, 2973845921u, 0xd43074707cda5171ull},
    {3, 0u, "154304513/342241443/352144544/431512433/312442343/523153524/223345231/435443141/314255342",
     {44, 52, 67}, 2499047757u, 0xa8fdb9919062f3aaull},
    {3, 1007u, "312201423/113513244/322323224/212332325/224424531/334232543/223321244/215132432/532314451",
     {48, 64, 67}, 2513324711u, 0x0dfd45251791ca74ull},
    {3, 1011u, "342305243/434133442/344533434/545225522/211525442/443411431/123243223/224325244/232114321",
     {48, 75, 73}, 2410171978u, 0x18fc7a6cd5ff326full},
    {3, 4242u, "213503343/242422442/312445312/113552443/131322422/443143254/214313445/325452435/213445514",
     {59, 68, 54}, 12141124u, 0x75ef5e1de99b7c53ull},
    {3, 3000000017u, "224204244/344544534/332552432/545224122/213343443/113341224/244224422/252424235/544541124",
     {70, 71, 69}, 2185111423u, 0x5d4aca2cff18c73dull},
    {4, 0u, "220124011/413552314/334144544/431512433/312442343/443313524/223345231/424243344/334451422",
     {44, -1, -1}, 2810183687u, 0x38197ade15ffade1ull},
    {4, 1007u, "310334023/113513244/322323224/212332325/224424531/334235324/153432324/215142432/532314451",
     {48, -1, -1}, 2513324711u, 0xb31851c7abe105f7ull},
    {4, 1011u, "430144032/433534242/223243253/315311424/223533233/454124332/235144243/334245244/142452314",
     {48, -1, -1}, 887786014u, 0x450e010ac9ad796eull},
    {4, 4242u, "440113052/244531334/221142243/343443252/443131322/422443143/254231322/445325452/231334455",
     {59, -1, -1}, 4208327335u, 0x60680895496480c7ull},
    {4, 3000000017u, "430331042/114233442/332321513/253441424/212442114/343554133/131332322/245513244/413342151",
     {70, -1, -1}, 1122363684u, 0xdd45cd5502cdf32eull},
    {5, 0u, "2201240114042/2414433521445/4453354134223/2113224523153/5224233452314/2424334432524/"
            "4242212234335/3352212355332/2144353324455/1442331235542/3313443532533",
     {77, -1, -1}, 3348586061u, 0x2a2dd9f9771b0b1dull},
    {5, 1007u, "3103340231032/1122352235232/2521233442123/1531151532235/2434423134413/4351343243432/"
               "2311334122551/1255241232421/2232321524243/5323424424422/5422433443135",
     {84, -1, -1}, 75693991u, 0xa5063b844966ae84ull},
    {5, 1011u, "4301440324034/1334423445334/3454522542352/5423533531421/4225312232433/3412332524531/"
               "2153413242421/5351442253323/3142331344235/3434243342453/2542232424323",
     {84, -1, -1}, 747404821u, 0x4f22e5420d48c825ull},
    {5, 4242u, "4401130522023/4313342211422/5141414144544/5223223423342/3122311542523/4314422143521/"
               "3445434412142/3134223124524/4233432424323/2144533252434/3344543435233",
     {105, -1, -1}, 262380356u, 0xcaddf05715b813e5ull},
    {5, 3000000017u, "4303310421044/4434423323215/1253431514535/5453514224121/2124242431122/3314454211454/"
                     "4451124534335/4455435134223/2531535155432/3244553321513/2234344223545",
     {123, -1, -1}, 3838884991u, 0x4dea1c2dd16d33d6ull},
};

// Every template a playable level clones: the set-up makes clones only of templates that exist.
inline Varrowind::BoardTemplates AllBoardTemplates()
{
    Varrowind::BoardTemplates templates;
    templates.gems = {false, true, true, true, true, true};
    templates.ships = {true, true, true};
    templates.enemy = templates.enemyBar = templates.ward = true;
    return templates;
}

// A board's colours as recorded: `colourAt(column, row)` over the rows, row 0 first.
template <typename ColourAt>
std::string BoardText(int columns, int rows, ColourAt colourAt)
{
    std::string text;
    for (int row = 0; row < rows; ++row) {
        if (row > 0)
            text += '/';
        for (int column = 0; column < columns; ++column)
            text += static_cast<char>('0' + colourAt(column, row));
    }
    return text;
}

// The plan's opponents as recorded.
inline std::array<int, 3> PlannedOpponents(const Varrowind::BoardPlan& plan)
{
    return plan.enemyCell >= 0 ? std::array<int, 3>{plan.enemyCell, -1, -1} : plan.wardCells;
}

} // namespace VarrowindTest
