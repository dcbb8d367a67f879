// The WAV reader, the format table, the loop split and Ogg decoding, without an output device.
#include "audio/Sound_Buffer.h"
#include "audio/Sound_TestSounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace SoundTest;

namespace {

// Wraps the bytes as the Core::File that OpenWav takes, so the reader runs without the disk. The
// size is narrowed to int, so an input has to stay below 2 GB.
std::unique_ptr<Core::File> Source(const Bytes& bytes)
{
    return std::make_unique<Core::MemoryFile>(bytes.data(), static_cast<int>(bytes.size()));
}

// Fills a ramp that wraps at 256: with first at 1, byte 254 is 255, byte 255 is 0 and byte 256 is
// 1 again. Neighbouring bytes differ, so a read that starts one byte off fails the comparison.
Bytes Pcm(std::size_t count, std::uint8_t first = 1)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(SoundKind, FromTheLastThreeCharactersOfTheName)
{
    struct Case {
        const char* name;
        SoundResult result;
        std::int32_t kind;
    };
    // "soundwav" passes without a dot because only the last three characters count. "ab" and ""
    // are too short to have three, which gives SoundCannotOpen, while a full but unknown ending
    // gives SoundBadFile.
    const Case cases[] = {
        {"a.wav", SoundOk, SoundKindWav},
        {"A.WAV", SoundOk, SoundKindWav},
        {"soundwav", SoundOk, SoundKindWav},
        {"music.ogg", SoundOk, SoundKindOgg},
        {"music.OgG", SoundOk, SoundKindOgg},
        {"song.mp3", SoundBadFile, -1},
        {"ab", SoundCannotOpen, -1},
        {"", SoundCannotOpen, -1},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the refused rows also check that no valid kind is stored on
        // failure.
        std::int32_t kind = -1;
        EXPECT_EQ(GetSoundKindFromName(c.name, kind), c.result) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    std::int32_t kind = -1;
    EXPECT_EQ(GetSoundKindFromName(nullptr, kind), SoundCannotOpen);
}

// One row per WAV file shape: what Open says and what it learned.
struct WavCase {
    const char* what;
    Bytes file;
    SoundResult result;
    // From here on the fields are compared only when result is SoundOk, so the rows for refused
    // files stop after the result and keep these defaults.
    std::uint16_t channels = 0;
    std::int16_t bits = 0;
    // The size as Open reports it, before ReadWhole narrows wide samples: the 24-bit row expects
    // 4800 here although 3200 bytes remain after the read.
    std::uint32_t dataSize = 0;
    const char* alFormat = nullptr;
    double duration = 0.0;
};

std::vector<WavCase> WavCases()
{
    const Bytes pcm16 = Pcm(8000); // 0.25 s of 16 kHz mono 16-bit
    const Bytes fmtMono16 = PcmFormatBody(1, 16000, 16);
    // The plain mono body padded with zeros to 48 bytes. Its leading fields stay valid, so only
    // the length can make the reader pass over it.
    Bytes big48 = fmtMono16;
    big48.resize(48, 0);
    std::vector<WavCase> cases;
    cases.push_back({"plain 16-bit mono", MakeWav(pcm16, 1, 16000, 16), SoundOk, 1, 16, 8000, "AL_FORMAT_MONO16", 0.25});
    // Two channels of one byte at 16 kHz make 32,000 bytes a second, so 6400 bytes last 0.2 s.
    cases.push_back({"8-bit stereo", MakeWav(Pcm(6400), 2, 16000, 8), SoundOk, 2, 8, 6400, "AL_FORMAT_STEREO8", 0.2});
    cases.push_back({"chunk ids in any letter case",
        BuildWav({{"FMT ", fmtMono16}, {"Data", pcm16}}, "riff", "wAvE"), SoundOk, 1, 16, 8000, "AL_FORMAT_MONO16", 0.25});
    // RIFF chunks start on even offsets, so the 7-byte and 1-byte bodies are each followed by a
    // pad byte that their size leaves out. A walk that forgot it would read the next chunk id one
    // byte early.
    cases.push_back({"odd chunk with its pad byte before the format",
        BuildWav({{"LIST", Pcm(7)}, {"fmt ", fmtMono16}, {"junk", Pcm(1)}, {"data", pcm16}}), SoundOk, 1, 16, 8000,
        "AL_FORMAT_MONO16", 0.25});
    // The reader has to remember where the data lies and walk on, since nothing can be worked out
    // from it until the format turns up.
    cases.push_back({"data chunk ahead of the format chunk",
        BuildWav({{"data", pcm16}, {"fmt ", fmtMono16}}), SoundOk, 1, 16, 8000, "AL_FORMAT_MONO16", 0.25});
    // The reported size stays 801, without the pad byte, and the duration follows from it: 801 /
    // 8000 = 0.100125 s.
    cases.push_back({"odd-sized data chunk",
        BuildWav({{"fmt ", PcmFormatBody(1, 8000, 8)}, {"data", Pcm(801)}, {"LIST", Pcm(4)}}), SoundOk, 1, 8, 801,
        "AL_FORMAT_MONO8", 801.0 / 8000.0});
    cases.push_back({"extensible stereo",
        BuildWav({{"fmt ", ExtensibleFormatBody(2, 16000, 16, 0x3)}, {"data", pcm16}}), SoundOk, 2, 16, 8000,
        "AL_FORMAT_STEREO16", 0.125});
    cases.push_back({"extensible 5.1",
        BuildWav({{"fmt ", ExtensibleFormatBody(6, 16000, 16, 0x3F)}, {"data", Pcm(1920)}}), SoundOk, 6, 16, 1920,
        "AL_FORMAT_51CHN16", 0.01});
    cases.push_back({"24-bit mono takes the 16-bit format",
        BuildWav({{"fmt ", PcmFormatBody(1, 16000, 24)}, {"data", Pcm(4800)}}), SoundOk, 1, 24, 4800,
        "AL_FORMAT_MONO16", 0.1});
    // An oversized format chunk does not fail the file by itself; the walk goes on and takes the
    // next one. The row with only the 48-byte chunk shows the other outcome.
    cases.push_back({"48-byte format skipped, a later one used",
        BuildWav({{"fmt ", big48}, {"fmt ", fmtMono16}, {"data", pcm16}}), SoundOk, 1, 16, 8000, "AL_FORMAT_MONO16", 0.25});
    // The body has all its 801 bytes and only the padding after it is gone, so the missing byte
    // must not count as data cut short.
    cases.push_back({"odd-sized data chunk last, without its pad byte", [&] {
                         Bytes file = BuildWav({{"fmt ", PcmFormatBody(1, 8000, 8)}, {"data", Pcm(801)}});
                         file.pop_back();
                         return file;
                     }(),
        SoundOk, 1, 8, 801, "AL_FORMAT_MONO8", 801.0 / 8000.0});
    // Once the format and the data are known, a trailing chunk cut short ends the walk, as the end
    // of the file does.
    cases.push_back({"trailing chunk cut short after the format and the data",
        BuildWav({{"fmt ", fmtMono16}, {"data", pcm16}, {"LIST", Pcm(10), 100}}), SoundOk, 1, 16, 8000,
        "AL_FORMAT_MONO16", 0.25});
    // The third value in a chunk's braces is the size its header claims, here 100 against 4 bytes
    // present. Without it the header gives the real size.
    cases.push_back({"trailing chunk cut short after the data and the format",
        BuildWav({{"data", pcm16}, {"fmt ", fmtMono16}, {"LIST", Pcm(4), 100}}), SoundOk, 1, 16, 8000,
        "AL_FORMAT_MONO16", 0.25});

    cases.push_back({"only a 48-byte format chunk", BuildWav({{"fmt ", big48}, {"data", pcm16}}), SoundBadFile});
    // The six-argument form spells out format tag, channels, sample rate, byte rate, block align
    // and bits. Tag 3 is IEEE float; the other values agree with each other, so the tag is the
    // only ground for refusal.
    cases.push_back({"IEEE float samples", BuildWav({{"fmt ", PcmFormatBody(3, 1, 16000, 64000, 4, 32)}, {"data", pcm16}}),
        SoundBadFile});
    cases.push_back({"three channels", MakeWav(Pcm(600), 3, 16000, 16), SoundBadFile});
    // Mask 0x5 has two bits set, which matches the channel count, but the format table lists only
    // 0x3 and 0x30 for two channels.
    cases.push_back({"extensible with an unlisted mask",
        BuildWav({{"fmt ", ExtensibleFormatBody(2, 16000, 16, 0x5)}, {"data", pcm16}}), SoundBadFile});
    cases.push_back({"block align 0", BuildWav({{"fmt ", PcmFormatBody(1, 1, 16000, 32000, 0, 16)}, {"data", pcm16}}),
        SoundBadFile});
    // The length in seconds is the data size over the byte rate, which has no value for a rate of
    // 0.
    cases.push_back({"byte rate 0", BuildWav({{"fmt ", PcmFormatBody(1, 1, 16000, 0, 2, 16)}, {"data", pcm16}}),
        SoundBadFile});
    // 0x80000000 is 2,147,483,648, one more than a signed 32-bit integer can hold. The other
    // fields are those of ordinary 16-bit mono.
    cases.push_back({"byte rate beyond any real sound",
        BuildWav({{"fmt ", PcmFormatBody(1, 1, 16000, 0x80000000u, 2, 16)}, {"data", pcm16}}), SoundBadFile});
    cases.push_back({"data chunk two bytes longer than the file",
        BuildWav({{"fmt ", fmtMono16}, {"data", pcm16, 8002}}), SoundBadFile});
    // A size this large wraps when added to an offset in 32 bits: 44 + 0xFFFFFFF0 gives 28, which
    // would seem to lie inside the file.
    cases.push_back({"data chunk claiming 4 GB", BuildWav({{"fmt ", fmtMono16}, {"data", pcm16, 0xFFFFFFF0}}),
        SoundBadFile});
    // An overlong chunk is forgiven only when both format and data are already known. Here the
    // data is still to come, and in the next row the format is.
    cases.push_back({"chunk before the data longer than the file",
        BuildWav({{"fmt ", fmtMono16}, {"LIST", Pcm(4), 100000}, {"data", pcm16}}), SoundBadFile});
    cases.push_back({"chunk before the format longer than the file",
        BuildWav({{"data", pcm16}, {"LIST", Pcm(4), 100000}, {"fmt ", fmtMono16}}), SoundBadFile});
    // A LIST chunk with the same false size is tolerated at this place, but a data chunk is not,
    // even though a complete one came before it.
    cases.push_back({"second data chunk longer than the file",
        BuildWav({{"fmt ", fmtMono16}, {"data", pcm16}, {"data", Pcm(4), 100}}), SoundBadFile});
    cases.push_back({"no data chunk", BuildWav({{"fmt ", fmtMono16}}), SoundBadFile});
    cases.push_back({"no format chunk", BuildWav({{"data", pcm16}}), SoundBadFile});
    // Dropping the last 6 bytes leaves a format chunk whose header promises more than the file
    // still holds.
    cases.push_back({"short format chunk", [&] {
                         Bytes file = BuildWav({{"fmt ", fmtMono16}});
                         file.resize(file.size() - 6);
                         return file;
                     }(),
        SoundBadFile});
    cases.push_back({"not RIFF", BuildWav({{"fmt ", fmtMono16}, {"data", pcm16}}, "RIFX"), SoundBadFile});
    cases.push_back({"not WAVE", BuildWav({{"fmt ", fmtMono16}, {"data", pcm16}}, "RIFF", "AVI "), SoundBadFile});
    cases.push_back({"shorter than a header", Bytes{'R', 'I', 'F', 'F', 0}, SoundBadFile});
    return cases;
}

TEST(WavReader, OpensOrRefusesEachShape)
{
    for (const WavCase& c : WavCases()) {
        SCOPED_TRACE(c.what);
        // A new buffer for each row, so that the checks after a refusal see what that open left
        // behind and nothing from an earlier file.
        SoundBuffer buffer;
        ASSERT_EQ(buffer.OpenWav(Source(c.file), "test.wav"), c.result);
        if (c.result != SoundOk) {
            EXPECT_FALSE(buffer.IsFileOpen());
            EXPECT_EQ(buffer.GetFormat().dataSize, 0u);
            EXPECT_TRUE(buffer.GetFileName().empty());
            continue;
        }
        // This is a reference, so it follows the buffer: after ReadWhole its dataSize is the
        // narrowed size. The copy taken below keeps the values from before the read, which are
        // needed to find the body in the file.
        const SoundFormat& format = buffer.GetFormat();
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.bitsPerSample, c.bits);
        EXPECT_EQ(format.dataSize, c.dataSize);
        EXPECT_DOUBLE_EQ(format.duration, c.duration);
        EXPECT_EQ(buffer.GetOpenALFormat(), alGetEnumValue(c.alFormat));
        EXPECT_EQ(buffer.GetFileName(), "test.wav");

        // The PCM read back is exactly the data chunk's body; wider samples keep their two most
        // significant bytes.
        const SoundFormat opened = format;
        ASSERT_EQ(buffer.ReadWhole(), SoundOk);
        ASSERT_NE(buffer.GetData(), nullptr);
        const Bytes body(c.file.begin() + opened.dataOffset, c.file.begin() + opened.dataOffset + opened.dataSize);
        Bytes expected = body;
        // Bytes per sample of one channel: a 24-bit mono frame of 3 bytes gives 3.
        const std::size_t width = static_cast<std::size_t>(opened.blockAlign / opened.channels);
        if (c.bits > 16) {
            // WAV samples are little-endian, so the top two bytes are the last two of each sample.
            // The 4800 bytes of the 24-bit row hold 1600 samples and shrink to 3200 bytes.
            expected.clear();
            for (std::size_t i = 0; i + width <= body.size(); i += width)
                expected.insert(expected.end(), {body[i + width - 2], body[i + width - 1]});
        }
        // Has to stop the test on a mismatch, because the memcmp below reads expected.size() bytes
        // from the buffer.
        ASSERT_EQ(format.dataSize, expected.size());
        EXPECT_EQ(std::memcmp(buffer.GetData(), expected.data(), expected.size()), 0);
        EXPECT_FALSE(buffer.IsFileOpen());
    }
}

TEST(WavReader, ExtensibleRecordKeepsItsFields)
{
    SoundBuffer buffer;
    ASSERT_EQ(buffer.OpenWav(Source(BuildWav({{"fmt ", ExtensibleFormatBody(8, 48000, 16, 0x63F)}, {"data", Pcm(64)}})), "x.wav"),
        SoundOk);
    const SoundFormat& format = buffer.GetFormat();
    EXPECT_EQ(format.formatType, 2u);
    EXPECT_EQ(format.formatTag, 0xFFFE);
    EXPECT_EQ(format.channelMask, 0x63Fu);
    EXPECT_EQ(format.validBits, 16);
    EXPECT_EQ(format.extraSize, 22);
    // The first and last of the 16 sub-format bytes; checking both ends catches a copy that is
    // shifted or too short.
    EXPECT_EQ(format.subFormat[0], 1);
    EXPECT_EQ(format.subFormat[15], 0x71);
    EXPECT_EQ(buffer.GetOpenALFormat(), alGetEnumValue("AL_FORMAT_71CHN16"));
}

TEST(WavReader, DataSizeBeyondTheFileIsRefusedBeforeAllocating)
{
    // The header claims 2 GB of PCM; the file holds 100 bytes. The open refuses it, so nothing is
    // ever allocated for it and there is nothing left to read.
    const Bytes file = BuildWav({{"fmt ", PcmFormatBody(1, 16000, 16)}, {"data", Pcm(100), 0x7FFFFFF0}});
    SoundBuffer buffer;
    ASSERT_EQ(buffer.OpenWav(Source(file), "lying.wav"), SoundBadFile);
    EXPECT_EQ(buffer.GetFormat().dataSize, 0u);
    EXPECT_EQ(buffer.ReadWhole(), SoundNotOpen);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_FALSE(buffer.IsFileOpen());
}

// Plain formats are looked up by channels and bits, extensible ones by the speaker mask too: two
// 16-bit channels give STEREO16 for 0x3 but REAR16 for 0x30. Six channels without a mask have a
// name for Ogg and none for WAV.
TEST(SoundFormatTable, EveryRowAndSomeMisses)
{
    struct Case {
        std::int32_t kind;
        std::uint32_t type;
        std::uint16_t channels;
        std::int16_t bits;
        std::uint32_t mask;
        const char* name;
    };
    const Case cases[] = {
        {SoundKindOgg, 1, 1, 16, 0, "AL_FORMAT_MONO16"},
        {SoundKindOgg, 1, 2, 16, 0, "AL_FORMAT_STEREO16"},
        {SoundKindOgg, 1, 4, 16, 0, "AL_FORMAT_QUAD16"},
        {SoundKindOgg, 1, 6, 16, 0, "AL_FORMAT_51CHN16"},
        {SoundKindOgg, 1, 3, 16, 0, nullptr},
        {SoundKindOgg, 1, 8, 16, 0, nullptr},
        {SoundKindWav, 1, 1, 8, 0, "AL_FORMAT_MONO8"},
        {SoundKindWav, 1, 1, 16, 0, "AL_FORMAT_MONO16"},
        {SoundKindWav, 1, 1, 32, 0, "AL_FORMAT_MONO16"},
        {SoundKindWav, 1, 2, 8, 0, "AL_FORMAT_STEREO8"},
        {SoundKindWav, 1, 2, 24, 0, "AL_FORMAT_STEREO16"},
        {SoundKindWav, 1, 4, 16, 0, "AL_FORMAT_QUAD16"},
        {SoundKindWav, 1, 4, 8, 0, nullptr},
        {SoundKindWav, 1, 6, 16, 0, nullptr},
        {SoundKindWav, 2, 1, 8, 0x4, "AL_FORMAT_MONO8"},
        {SoundKindWav, 2, 1, 16, 0x4, "AL_FORMAT_MONO16"},
        {SoundKindWav, 2, 1, 16, 0x1, nullptr},
        {SoundKindWav, 2, 2, 8, 0x3, "AL_FORMAT_STEREO8"},
        {SoundKindWav, 2, 2, 16, 0x3, "AL_FORMAT_STEREO16"},
        {SoundKindWav, 2, 2, 16, 0x30, "AL_FORMAT_REAR16"},
        {SoundKindWav, 2, 2, 8, 0x30, nullptr},
        {SoundKindWav, 2, 4, 16, 0x33, "AL_FORMAT_QUAD16"},
        {SoundKindWav, 2, 6, 16, 0x3F, "AL_FORMAT_51CHN16"},
        {SoundKindWav, 2, 6, 16, 0x60F, nullptr},
        {SoundKindWav, 2, 7, 16, 0x13F, "AL_FORMAT_61CHN16"},
        {SoundKindWav, 2, 8, 16, 0x63F, "AL_FORMAT_71CHN16"},
        {SoundKindWav, 2, 8, 24, 0x63F, nullptr},
        {SoundKindWav, 3, 1, 16, 0, nullptr},
    };
    for (const Case& c : cases) {
        SoundFormat format;
        format.formatType = c.type;
        format.channels = c.channels;
        format.bitsPerSample = c.bits;
        format.channelMask = c.mask;
        const char* name = GetSoundFormatName(c.kind, format);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type << " channels " << c.channels
                                        << " bits " << c.bits << " mask " << c.mask);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            continue;
        }
        // Stops here on a missing name, so that a null pointer does not reach alGetEnumValue.
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
        // Every name the table gives is one OpenAL knows.
        EXPECT_NE(alGetEnumValue(name), 0);
    }
}

// The split is the loop point times the size, rounded down to a whole frame: 0.25 of 1002 is
// 250.5, and the last multiple of 4 below that is 248. Leftover bytes go to the tail.
TEST(LoopSplit, WholeFramesBelowTheLoopPoint)
{
    struct Case {
        float point;
        std::uint32_t size;
        std::uint16_t blockAlign;
        std::uint32_t split;
    };
    // The last row's size is 2^24 + 3, which a float cannot hold; it rounds to 16,777,220, one
    // byte more than the sound has.
    const Case cases[] = {
        {0.5f, 1000003, 4, 500000}, // intro 500,000 bytes, tail 500,003
        {1.0f, 1000003, 4, 1000000},
        {0.0f, 1000, 2, 0},
        {0.25f, 1000, 2, 250},
        {0.25f, 1002, 4, 248},
        // A float product would round above the size here and leave a negative tail.
        {1.0f, 16777219, 1, 16777219},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeLoopSplit(c.point, c.size, c.blockAlign), c.split) << c.point << " of " << c.size;
}

TEST(SoundBufferFile, OpenRefusesMissingFilesAndUnknownNames)
{
    // Opening an Ogg file with an empty decoder table gives SoundNoDecoder, so the table is filled
    // first to let the missing file be the reason for failure.
    LoadOggDecoderTable();
    SoundBuffer buffer;
    EXPECT_EQ(buffer.Open("/nonexistent/dir/sound.wav"), SoundCannotOpen);
    EXPECT_EQ(buffer.Open("/nonexistent/dir/sound.ogg"), SoundCannotOpen);
    EXPECT_EQ(buffer.Open("sound.mp3"), SoundBadFile);
    EXPECT_EQ(buffer.Open("ab"), SoundCannotOpen);
    // A file that cannot be opened says why, naming it as the system does.
    for (const char* name : {"/nonexistent/dir/sound.wav", "\\nonexistent\\dir\\sound.ogg"}) {
        std::string error;
        EXPECT_EQ(buffer.Open(name, error), SoundCannotOpen);
        // Both names are expected with forward slashes, so the one written with backslashes also
        // checks the path conversion. The first character tells which extension belongs to it.
        const std::string shown = std::string("/nonexistent/dir/sound.") + (name[0] == '/' ? "wav" : "ogg");
        EXPECT_EQ(error, "cannot open \"" + shown + "\": No such file or directory");
    }
    // Starts at a nonzero value to show that a failed ReadChunk sets the length to 0, so a caller
    // does not take an old count for fresh data.
    std::uint32_t length = 99;
    EXPECT_EQ(buffer.ReadChunk(length), SoundNotOpen);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer.Rewind(), SoundNotOpen);
    EXPECT_EQ(buffer.SelectFormat(), SoundNotOpen);

    // A WAV file that is really something else.
    const std::string dir = MakeTempDirectory();
    WriteFile(dir + "/text.wav", Bytes{'h', 'e', 'l', 'l', 'o'});
    WriteFile(dir + "/text.ogg", Bytes(200, 'x'));
    EXPECT_EQ(buffer.Open((dir + "/text.wav").c_str()), SoundBadFile);
    EXPECT_EQ(buffer.Open((dir + "/text.ogg").c_str()), SoundBadFile);
}

class OggBuffer : public testing::Test {
protected:
    void SetUp() override
    {
        LoadOggDecoderTable();
        m_dir = MakeTempDirectory();
    }
    // Fills the table again after each test, because one of them empties it and an assertion could
    // end that test before its own reload.
    void TearDown() override { LoadOggDecoderTable(); }

    std::string m_dir;
};

TEST_F(OggBuffer, OpensWithItsTotalsAndDecodesWhole)
{
    const std::string path = m_dir + "/tone.ogg";
    const Bytes pcm = MakeTone(440.0, 1.5, 22050, 2);
    ASSERT_TRUE(EncodeOgg(path, pcm, 2, 22050));

    SoundBuffer buffer;
    ASSERT_EQ(buffer.Open(path.c_str()), SoundOk);
    const SoundFormat& format = buffer.GetFormat();
    EXPECT_EQ(buffer.GetKind(), SoundKindOgg);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sampleRate, 22050);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.bytesPerSecond, 88200);
    // The full decoded size is known at open, before any PCM is read: 1.5 s at 22,050 frames of 4
    // bytes is 132,300 bytes.
    EXPECT_EQ(format.dataSize, pcm.size());
    EXPECT_NEAR(format.duration, 1.5, 1e-9);
    EXPECT_EQ(buffer.GetOpenALFormat(), alGetEnumValue("AL_FORMAT_STEREO16"));

    ASSERT_EQ(buffer.ReadWhole(), SoundOk);
    EXPECT_EQ(buffer.GetFormat().dataSize, pcm.size());
    EXPECT_FALSE(buffer.IsFileOpen());
}

TEST_F(OggBuffer, SixChannelFramesComeOutInOpenALOrder)
{
    // Each input channel (in the decoder's order FL, C, FR, RL, RR, LFE) gets its own level.
    const int rate = 22050;
    // The levels are 0.10 apart and the check allows 0.03, so a channel that lands in the wrong
    // place cannot pass for its neighbour.
    const double levels[6] = {0.05, 0.15, 0.25, 0.35, 0.45, 0.55};
    Bytes pcm;
    for (int i = 0; i < rate; ++i) {
        for (int c = 0; c < 6; ++c) {
            const double value = levels[c] * std::sin(2.0 * M_PI * 100.0 * i / rate);
            // Goes through int16_t to keep the sign and then to uint16_t, so that the shift below
            // works on an unsigned value. The bytes are stored low first.
            const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767.0)));
            pcm.push_back(static_cast<std::uint8_t>(sample));
            pcm.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
    }
    const std::string path = m_dir + "/six.ogg";
    ASSERT_TRUE(EncodeOgg(path, pcm, 6, rate));

    SoundBuffer buffer;
    ASSERT_EQ(buffer.LoadWhole(path.c_str()), SoundOk);
    // A frame is 12 bytes: six channels of two bytes each.
    const std::uint32_t frames = buffer.GetFormat().dataSize / 12;
    // The level is measured from sample 1000 on, so there must be more frames than that.
    ASSERT_GT(frames, 1000u);
    std::vector<std::vector<std::int16_t>> channels(6);
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 6; ++c) {
            std::int16_t sample;
            std::memcpy(&sample, buffer.GetData() + f * 12 + c * 2, 2);
            channels[c].push_back(sample);
        }
    }
    // OpenAL 5.1: FL, FR, C, LFE, RL, RR.
    const int expected[6] = {0, 2, 1, 5, 3, 4};
    for (int c = 0; c < 6; ++c) {
        // The square root of 2 turns the RMS level of a sine into its peak, which is what the
        // levels array holds.
        const double level = MeasureLevel(channels[c], 1000, frames) / 32767.0 * std::sqrt(2.0);
        // expected maps an output channel to its input: output 1, front right, must carry input 2
        // and so measure about 0.25.
        EXPECT_NEAR(level, levels[expected[c]], 0.03) << "output channel " << c;
    }
}

TEST_F(OggBuffer, ChunksAndRewind)
{
    const std::string path = m_dir + "/chunks.ogg";
    ASSERT_TRUE(EncodeOgg(path, MakeTone(300.0, 0.5, 8000, 1), 1, 8000));
    SoundBuffer buffer;
    ASSERT_EQ(buffer.Open(path.c_str()), SoundOk);
    // Mono 16-bit at 8000 Hz is 16,000 bytes a second, so 0.5 s is 8000 bytes. 0.3333 s comes to
    // 5332.8 and is cut to 5332, a whole number of 2-byte frames; a negative time gives 0 instead
    // of a huge unsigned size.
    EXPECT_EQ(buffer.ComputeChunkSize(0.5f), 8000u);
    EXPECT_EQ(buffer.ComputeChunkSize(0.3333f), 5332u);
    EXPECT_EQ(buffer.ComputeChunkSize(-1.0f), 0u);
    EXPECT_EQ(buffer.Rewind(), SoundOk);
}

TEST_F(OggBuffer, WithoutTheDecoderTableOggFilesFail)
{
    const std::string path = m_dir + "/any.ogg";
    ASSERT_TRUE(EncodeOgg(path, MakeTone(300.0, 0.2, 8000, 1), 1, 8000));
    SoundBuffer buffer;
    ASSERT_EQ(buffer.Open(path.c_str()), SoundOk);
    // The table is emptied while the buffer has the file open, so Rewind shows that an open stream
    // also depends on it, and the Open after it covers a new start.
    ClearOggDecoderTable();
    EXPECT_FALSE(IsOggDecoderTableFilled());
    EXPECT_EQ(buffer.Rewind(), SoundNoDecoder);
    EXPECT_EQ(buffer.Open(path.c_str()), SoundNoDecoder);
    LoadOggDecoderTable();
    EXPECT_TRUE(IsOggDecoderTableFilled());
    // The same buffer object opens again once the table is back, so the failures before it leave
    // no lasting state.
    EXPECT_EQ(buffer.Open(path.c_str()), SoundOk);
}

} // namespace
