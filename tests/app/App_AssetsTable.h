// What the game loads from its Resources folder, as the levels, the game and the GUI name it:
// sheet files with their grids, frame counts and the collision rectangles of the sprites that show
// them; sounds and tracks; skins with their state counts; fonts, cursor, particle texture, static
// collision files and the window icon. Written from the level tables, not from the generator.
#pragma once

#include <string>
#include <vector>

#ifndef VW_GAME_DIRECTORY
#error "VW_GAME_DIRECTORY (the game executable's folder) must be defined"
#endif

namespace AssetsTest {

// A collision rectangle: top, left, right, bottom, relative to the sprite's centre, y upwards.
struct Rect {
    int top, left, right, bottom;
};

struct SheetSpec {
    std::string file; // under \Resources\Animations
    int columns;
    int rows;
    int frames;
    // The rectangle most frames share first, then those of the exceptions.
    std::vector<Rect> rects;
    // Whole-screen pictures, drawn over everything: no pixel may let the scene through. (The
    // objective and the two questions are panels over the level, which shows around them.)
    bool opaque;
};

struct SkinSpec {
    std::string name;
    int states;
};

// One effect with the length and the main pitch its role was given.
struct SoundSpec {
    std::string file; // under \Resources\Sounds
    double seconds;
    double frequency;
};

// The executable's folder followed by a Windows-style relative path, as the game builds paths.
inline std::string GamePath(const std::string& relative) { return std::string(VW_GAME_DIRECTORY) + relative; }

// The same path in the operating system's form.
inline std::string SystemPath(const std::string& relative)
{
    std::string path = GamePath(relative);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

inline const std::vector<SheetSpec>& Sheets()
{
    static const std::vector<SheetSpec> sheets = {
        {"CorvaneLogo.png", 1, 2, 2, {{384, -640, 640, -384}}, true},
        {"Animation0.png", 2, 1, 2, {{5, -5, 5, -5}}, true},
        {"LOADING.png", 2, 2, 4, {{270, -480, 480, -270}}, true},
        {"BTN QUIT.png", 2, 1, 2, {{20, -70, 70, -20}}, false},
        {"BTN CRED.png", 2, 1, 2, {{20, -70, 70, -20}}, false},
        {"INSTRUCTIONS.png", 2, 2, 4, {{243, -292, 292, -243}}, false},
        {"BACKB.png", 2, 1, 2, {{18, -70, 70, -16}}, false},
        {"BTN SKIN.png", 2, 1, 2, {{33, -94, 94, -33}}, false},
        {"BTN FS.png", 2, 1, 2, {{33, -94, 94, -33}}, false},
        {"BTN AUDIO.png", 2, 1, 2, {{33, -94, 94, -33}}, false},
        {"BTN OPT.png", 2, 1, 2, {{50, -70, 70, -50}}, false},
        {"BTN HOW.png", 2, 1, 2, {{50, -70, 70, -50}}, false},
        {"BTN STR.png", 2, 1, 2, {{50, -70, 70, -50}}, false},
        {"BTN LVL.png", 2, 1, 2, {{50, -70, 70, -50}}, false},
        {"CURSOR.png", 1, 1, 1, {{12, -12, -2, 2}}, false},
        {"BACKGROUND2.png", 1, 3, 3, {{360, -640, 640, -360}}, true},
        {"L START.png", 1, 1, 1, {{291, -209, 210, -291}}, false},
        {"R START.png", 1, 1, 1, {{291, -209, 209, -291}}, false},
        {"MAXGRID.png", 1, 1, 1, {{317, -378, 378, -317}}, false},
        {"GYELLOW.png", 1, 1, 1, {{18, -18, 19, -19}}, false},
        {"GRED.png", 1, 1, 1, {{19, -16, 18, -21}}, false},
        {"E Bullet.png", 3, 2, 5, {{-10, -8, 8, -24}}, false},
        {"GGREEN.png", 1, 1, 1, {{26, -26, 26, -26}}, false},
        {"SP0.png", 1, 1, 1, {{73, -79, 79, -73}}, false},
        {"SP1.png", 1, 1, 1, {{73, -79, 80, -74}}, false},
        {"SP2.png", 1, 1, 1, {{73, -79, 80, -74}}, false},
        {"SP3.png", 1, 1, 1, {{73, -79, 80, -74}}, false},
        {"SP4.png", 1, 1, 1, {{73, -79, 80, -74}}, false},
        {"SP5.png", 1, 1, 1, {{73, -79, 80, -74}}, false},
        {"SP6.png", 1, 1, 1, {{73, -79, 80, -74}}, false},
        {"GBLUE.png", 1, 1, 1, {{20, -21, 21, -21}}, false},
        {"GPURPLE.png", 1, 1, 1, {{18, -19, 18, -20}}, false},
        {"SHIP2.png", 4, 4, 13, {{28, -28, 28, -28}}, false},
        {"BALL.png", 1, 1, 1, {{8, -8, 8, -8}}, false},
        {"ENEMY.png", 3, 2, 5, {{28, -28, 28, -28}}, false},
        {"SHIP1.png", 4, 4, 13, {{28, -28, 28, -28}, {20, -22, 23, -25}}, false},
        {"ATTACK.png", 3, 3, 9, {{82, -27, 27, -82}, {82, -27, 28, -83}}, false},
        {"HEAL.png", 3, 3, 9, {{82, -27, 28, -83}, {82, -27, 27, -82}}, false},
        {"SHIP3.png", 4, 4, 13, {{28, -28, 28, -28}, {28, -28, 29, -29}}, false},
        {"DISPLAY2.png", 1, 1, 1, {{284, -87, 87, -284}}, false},
        {"SELHAL2.png", 1, 1, 1, {{284, -87, 87, -284}}, false},
        {"SELMAUL2.png", 1, 1, 1, {{284, -87, 87, -284}}, false},
        {"SELCHAK2.png", 1, 1, 1, {{284, -87, 87, -284}}, false},
        {"HELP.png", 2, 1, 2, {{10, -10, 10, -10}}, false},
        {"ENDT.png", 2, 1, 2, {{10, -10, 10, -10}}, false},
        {"RESTARTB.png", 2, 1, 2, {{12, -36, 36, -10}}, false},
        {"MENUB.png", 2, 1, 2, {{15, -28, 28, -9}}, false},
        {"TECH.png", 2, 1, 2, {{25, -166, 166, -25}, {25, -166, 167, -26}}, false},
        {"EHP.png", 4, 3, 10, {{28, -28, 28, -28}}, false},
        {"ARING.png", 2, 2, 4, {{82, -82, 82, -82}}, false},
        {"TELEPORT.png", 3, 2, 6, {{82, -82, 82, -82}, {82, -82, 83, -83}}, false},
        {"HP0.png", 1, 1, 1, {{9, -39, 39, -9}}, false},
        {"HP1.png", 1, 1, 1, {{9, -39, 39, -9}}, false},
        {"HP2.png", 1, 1, 1, {{9, -39, 39, -9}}, false},
        {"HP3.png", 1, 1, 1, {{9, -39, 39, -9}}, false},
        {"HP4.png", 1, 1, 1, {{9, -39, 39, -9}}, false},
        {"GAMEOVER.png", 2, 3, 6, {{300, -450, 450, -300}}, true},
        {"OBJECTIVE.png", 2, 4, 7, {{300, -450, 450, -300}}, false},
        {"RTMM_CON.png", 1, 1, 1, {{360, -640, 640, -360}}, false},
        {"RESTART_CON.png", 1, 1, 1, {{360, -640, 640, -360}}, false},
        {"FADEOUT.png", 1, 1, 1, {{300, -450, 450, -300}}, true},
        {"BTN_YES.png", 1, 1, 1, {{33, -94, 94, -33}}, false},
        {"NLB.png", 2, 1, 2, {{33, -94, 94, -33}}, false},
        {"PAB.png", 2, 1, 2, {{33, -94, 94, -33}}, false},
        {"MMB.png", 2, 1, 2, {{33, -94, 94, -33}}, false},
        {"VICTORY.png", 3, 7, 20, {{61, -290, 290, -61}}, false},
        {"BTN_NO.png", 1, 1, 1, {{33, -94, 94, -33}}, false},
        {"WARD.png", 1, 1, 1, {{26, -26, 26, -26}}, false},
        {"ENEMY2.png", 3, 2, 5, {{28, -28, 29, -29}, {28, -28, 28, -28}}, false},
        {"ENEMY3.png", 3, 3, 9, {{25, -25, 25, -25}}, false},
    };
    return sheets;
}

// Main-menu sounds, then level1 to level4's.
inline const std::vector<SoundSpec>& Sounds()
{
    static const std::vector<SoundSpec> sounds = {
        {"Btn_Clicked_3.wav", 0.08, 1568}, {"Btn_Back_3.wav", 0.14, 784},
        {"Btn_Clicked_2.wav", 0.1, 1397}, {"Btn_Back_2.wav", 0.16, 698}, {"Shot_Halberd_2.wav", 0.3, 831},
        {"Shot_Enemy_AOE_2.wav", 0.5, 466}, {"Shot_Maul_2.wav", 0.65, 494}, {"Damaged_2.wav", 0.4, 247},
        {"Death.wav", 0.9, 131}, {"gaintech3_0.wav", 0.35, 1865},
        {"Btn_Clicked_1.wav", 0.07, 1319}, {"Btn_Back_1.wav", 0.13, 659}, {"Shot_Halberd_1.wav", 0.32, 988},
        {"Shot_Enemy_AOE_1.wav", 0.55, 440}, {"Shot_Maul_1.wav", 0.6, 554}, {"Damaged_1.wav", 0.35, 233},
        {"Death_0.wav", 0.85, 139}, {"WardCountdown.wav", 0.25, 1108}, {"gaintech3.wav", 0.4, 1760},
        {"Btn_Clicked_0.wav", 0.09, 1175}, {"Btn_Back_0.wav", 0.15, 587}, {"Shot_Halberd_0.wav", 0.28, 932},
        {"Shot_Enemy_AOE_0.wav", 0.45, 415}, {"Shot_Maul_0.wav", 0.55, 622}, {"Damaged_0.wav", 0.3, 208},
        {"Death_1.wav", 0.95, 147}, {"gaintech3_1.wav", 0.4, 1976},
        {"Btn_Clicked.wav", 0.08, 1046}, {"Btn_Back.wav", 0.14, 523}, {"Shot_Halberd.wav", 0.3, 880},
        {"Shot_Enemy_AOE.wav", 0.5, 392}, {"Shot_Maul.wav", 0.6, 740}, {"Damaged.wav", 0.35, 196},
        {"Death_2.wav", 0.9, 156}, {"BossAttack.wav", 1.2, 98}, {"gaintech3_2.wav", 0.45, 2093},
        {"Teleport.wav", 0.7, 1245},
    };
    return sounds;
}

inline const std::vector<std::string>& Tracks()
{
    static const std::vector<std::string> tracks = {
        "\\Resources\\JukeBoxes\\MenuS\\MainMenu2.wav",
        "\\Resources\\JukeBoxes\\LevelA\\56-out-of-range.wav",
        "\\Resources\\JukeBoxes\\LevelB\\62-cardiac-arrest.wav",
        "\\Resources\\JukeBoxes\\LevelC\\MainMenu.wav",
    };
    return tracks;
}

// Form: caption, left, right, bottom, close button normal, pressed, hover. Button: normal,
// pressed, hover, focused, disabled. Radio button: five looks unchecked, five checked.
inline const std::vector<SkinSpec>& Skins()
{
    static const std::vector<SkinSpec> skins = {
        {"DefaultFormSkin", 7},
        {"DefaultButtonSkin", 5},
        {"DefaultRadioButtonSkin", 10},
    };
    return skins;
}

// Every file, as a Windows-style path relative to the executable's folder.
inline std::vector<std::string> AllResourceFiles()
{
    std::vector<std::string> files;
    for (const SheetSpec& sheet : Sheets())
        files.push_back("\\Resources\\Animations\\" + sheet.file);
    for (const SoundSpec& sound : Sounds())
        files.push_back("\\Resources\\Sounds\\" + sound.file);
    for (const std::string& track : Tracks())
        files.push_back(track);
    for (const SkinSpec& skin : Skins()) {
        files.push_back("\\Resources\\Skins\\" + skin.name + "\\" + skin.name + ".gui");
        files.push_back("\\Resources\\Skins\\" + skin.name + "\\" + skin.name + ".png");
    }
    for (int level = 0; level < 6; ++level)
        for (int layer = 0; layer < 3; ++layer)
            files.push_back("\\Resources\\Layers Collisions\\level" + std::to_string(level) + "_layer" +
                            std::to_string(layer) + ".txt");
    for (const char* file : {
             "\\Resources\\Fonts\\Font0\\Font0.fbf",
             "\\Resources\\Fonts\\Font0\\Font0.png",
             "\\Resources\\Fonts\\DefaultFont\\DefaultFont.fbf",
             "\\Resources\\Fonts\\DefaultFont\\DefaultFont.png",
             "\\Resources\\ParticleSystems\\Particle_Texture.png",
             "\\Resources\\Skins\\Gray.png",
             "\\Resources\\Skins\\Overlays\\ComboDown.png",
             "\\Resources\\Skins\\Overlays\\ComboDownDisabled.png",
             "\\Resources\\Cursors\\Arrow.png",
             "\\Resources\\GameIcon\\GameIcon.ico",
         })
        files.push_back(file);
    return files;
}

} // namespace AssetsTest
