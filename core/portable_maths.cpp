// The project's own exp, log, sin and cos: table-driven, with Cody-Waite and
// Payne-Hanek argument reduction, carried in pairs of doubles where a single
// double would lose the last bit.
#include "portable_maths.h"

#include <cstdint>

#include "double_bits.h"
#include "portable_exp_steps.h"

namespace scanalign::portable {

namespace {

// 2^e for a normal result, -1022 <= e <= 1023.
double powerOfTwo(int e) { return fromBits(static_cast<std::uint64_t>(e + 1023) << 52); }

// Adding then subtracting this rounds a double of magnitude below 2^51 to
// the nearest integer, ties to even, in the current (nearest) rounding mode.
constexpr double roundingShift = 0x1.8p52;

double nearestInteger(double x) { return (x + roundingShift) - roundingShift; }

// A value held as hi + lo with |lo| <= ulp(hi) / 2.
struct DoubleDouble {
    double hi;
    double lo;
};

// hi + lo = a + b exactly, for |a| >= |b| or a = 0 (Dekker).
DoubleDouble fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// hi + lo = a + b exactly, whatever their magnitudes (Knuth).
DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// hi + lo = a * b exactly, for |a|, |b| below 2^995 (Dekker's product,
// Veltkamp's split into 26-bit halves).
DoubleDouble twoProduct(double a, double b) {
    constexpr double splitter = 134217729.0;  // 2^27 + 1
    const double ca = splitter * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = splitter * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// ---- log ----
//
// x = 2^k * m with 0.75 <= m < 1.5, F = j/256 the nearest point of the table
// to m, so log(x) = k ln2 + log(F) + log1p(u) with u = (m - F)/F,
// |u| < 2^-8.5 (Tang's method). u is carried as a pair, log1p(u) - u from its
// Taylor polynomial of degree 8. Near x = 1, F = 1 and u = x - 1 exactly, so
// the relative accuracy holds as log(x) goes to 0.

// log(j/256) = hi + lo for j = 192..384; every hi is a multiple of 2^-42, as
// is ln2Hi, so k * ln2Hi + hi is exact for |k| < 2^11.
constexpr DoubleDouble logOfJOver256[193] = {
    {-0x1.269621134ep-2, 0x1.1b61f10522625p-44},
    {-0x1.214456d0ecp-2, 0x1.caf0428b728a3p-44},
    {-0x1.1bf99635a7p-2, 0x1.1ac89575c2125p-44},
    {-0x1.16b5ccbadp-2, 0x1.23299042d74bfp-44},
    {-0x1.1178e8227ep-2, -0x1.1ef78ce2d07f2p-44},
    {-0x1.0c42d67616p-2, -0x1.7188b163ceae9p-45},
    {-0x1.07138604d6p-2, 0x1.e76324e912b17p-44},
    {-0x1.01eae5626cp-2, -0x1.a43dcfade85aep-44},
    {-0x1.f991c6cb3cp-3, 0x1.90d04cd7cc834p-44},
    {-0x1.ef5ade4ddp-3, 0x1.a211565bb8e11p-51},
    {-0x1.e530effe72p-3, 0x1.fdbdbb13f7c18p-44},
    {-0x1.db13db0d48p-3, -0x1.2806a847527e6p-44},
    {-0x1.d1037f2656p-3, 0x1.84a7e75b6f6e4p-47},
    {-0x1.c6ffbc6fp-3, -0x1.ee138d3a69d43p-44},
    {-0x1.bd087383bep-3, 0x1.d4bc4595412b6p-45},
    {-0x1.b31d8575bcp-3, -0x1.c794e562a63cbp-44},
    {-0x1.a93ed3c8aep-3, 0x1.8724350562169p-45},
    {-0x1.9f6c40708ap-3, 0x1.337d94bcd3f43p-44},
    {-0x1.95a5adcf7p-3, -0x1.7f22858a0ff6fp-47},
    {-0x1.8beafeb39p-3, 0x1.73d54aae92cd1p-47},
    {-0x1.823c16551ap-3, -0x1.e0ddb9a631e83p-46},
    {-0x1.7898d85444p-3, -0x1.8e67be3dbaf3fp-44},
    {-0x1.6f0128b756p-3, -0x1.577390d31ef0fp-44},
    {-0x1.6574ebe8c2p-3, 0x1.98c1d34f0f462p-44},
    {-0x1.5bf406b544p-3, 0x1.27023eb68981cp-46},
    {-0x1.527e5e4a1cp-3, 0x1.4e60b8d4b411dp-44},
    {-0x1.4913d8333cp-3, 0x1.53e43558124c4p-44},
    {-0x1.3fb45a5992p-3, -0x1.19713c0cae559p-44},
    {-0x1.365fcb015ap-3, 0x1.fd3a0afb9691bp-44},
    {-0x1.2d1610c868p-3, -0x1.39d6ccb81b4a1p-47},
    {-0x1.23d712a49cp-3, -0x1.00d238fd3df5cp-46},
    {-0x1.1aa2b7e24p-3, 0x1.1ac38dde3b366p-44},
    {-0x1.1178e8227ep-3, -0x1.1ef78ce2d07f2p-45},
    {-0x1.08598b59e4p-3, 0x1.7e5dd7009902cp-45},
    {-0x1.fe89139dbcp-4, -0x1.56594d82f7a82p-44},
    {-0x1.ec739830ap-4, -0x1.11fcba80cdd1p-44},
    {-0x1.da72763844p-4, -0x1.a89401fa71733p-46},
    {-0x1.c885801bc4p-4, -0x1.646d1c65aacd3p-45},
    {-0x1.b6ac88dad4p-4, -0x1.b1bdff50225c7p-44},
    {-0x1.a4e7640b1cp-4, 0x1.e42b6b94407c8p-47},
    {-0x1.9335e5d594p-4, -0x1.3115c3abd47dap-45},
    {-0x1.8197e2f41p-4, 0x1.c0fe460d20041p-44},
    {-0x1.700d30aeacp-4, -0x1.c1e8da99ded32p-49},
    {-0x1.5e95a4d978p-4, -0x1.1cb7ce1d17171p-44},
    {-0x1.4d3115d208p-4, 0x1.53a2582f4e1efp-48},
    {-0x1.3bdf5a7d2p-4, 0x1.19bd0ad125895p-44},
    {-0x1.2aa04a447p-4, -0x1.7a48ba8b1cb41p-44},
    {-0x1.1973bd1464p-4, -0x1.566d154f930b3p-44},
    {-0x1.08598b59e4p-4, 0x1.7e5dd7009902cp-46},
    {-0x1.eea31c0068p-5, -0x1.c3dd83606d891p-44},
    {-0x1.ccb73cddd8p-5, -0x1.965c36e09f5fep-44},
    {-0x1.aaef2d0fbp-5, -0x1.0fc1a353bb42ep-45},
    {-0x1.894aa149f8p-5, -0x1.9a19a8be97661p-44},
    {-0x1.67c94f2d48p-5, -0x1.dac20827cca0cp-44},
    {-0x1.466aed42ep-5, 0x1.c167375bdfd28p-45},
    {-0x1.252f32f8dp-5, -0x1.83e9ae021b67bp-45},
    {-0x1.0415d89e78p-5, 0x1.dddc7f461c516p-44},
    {-0x1.c63d2ec15p-6, 0x1.5439ce030a687p-44},
    {-0x1.8492528c9p-6, 0x1.aa0ba325a0c34p-45},
    {-0x1.432a92598p-6, -0x1.98139928637fep-47},
    {-0x1.020565893p-6, -0x1.611d27c8e8417p-44},
    {-0x1.82448a388p-7, -0x1.4554412c584ep-44},
    {-0x1.010157588p-7, -0x1.bce251998b506p-44},
    {-0x1.008055958p-8, -0x1.166afcb31c67bp-45},
    {0x0p+0, 0x0p+0},
    {0x1.ff00aa2bp-9, 0x1.0bc04a086b56ap-45},
    {0x1.fe02a6b1p-8, 0x1.9e23f0dda40e4p-46},
    {0x1.7dc475f82p-7, -0x1.eb1245b5da1f5p-44},
    {0x1.fc0a8b0fcp-7, 0x1.f1e7cf6d3a69cp-50},
    {0x1.3cea44347p-6, -0x1.6a2c432d6a40bp-44},
    {0x1.7b91b07d6p-6, -0x1.3b955b602ace4p-44},
    {0x1.b9fc027bp-6, -0x1.b9a010ae6922ap-44},
    {0x1.f829b0e78p-6, 0x1.980267c7e09e4p-45},
    {0x1.1b0d98924p-5, -0x1.3401e9ae889bbp-44},
    {0x1.39e87b9fe8p-5, 0x1.eafd480ad9015p-44},
    {0x1.58a5bafc9p-5, -0x1.b2b739570ad39p-45},
    {0x1.77458f633p-5, -0x1.181dce586af09p-44},
    {0x1.95c830ec9p-5, -0x1.c148297c5feb8p-45},
    {0x1.b42dd71198p-5, -0x1.c827ae5d6704cp-46},
    {0x1.d276b8adbp-5, 0x1.6a423c78a64bp-46},
    {0x1.f0a30c0118p-5, -0x1.d599e83368e91p-45},
    {0x1.075983599p-4, -0x1.b8ecfe4b59987p-44},
    {0x1.16536eea38p-4, -0x1.47c5e768fa309p-46},
    {0x1.253f62f0ap-4, 0x1.416f8fb69a701p-44},
    {0x1.341d7961bcp-4, 0x1.1d0929983761p-44},
    {0x1.42edcbea64p-4, 0x1.bc0eeea7c9acdp-46},
    {0x1.51b073f06p-4, 0x1.83f69278e686ap-44},
    {0x1.60658a9374p-4, 0x1.0c3b1dee9c4f8p-44},
    {0x1.6f0d28ae58p-4, -0x1.4b4641b664613p-44},
    {0x1.7da766d7bp-4, 0x1.2cc844480c89bp-44},
    {0x1.8c345d6318p-4, 0x1.b20f5acb42a66p-44},
    {0x1.9ab4246204p-4, -0x1.8a64826787061p-45},
    {0x1.a926d3a4acp-4, 0x1.563650bd22a9cp-44},
    {0x1.b78c82bb1p-4, -0x1.25ef7bc3987e7p-44},
    {0x1.c5e548f5bcp-4, 0x1.d0c57585fbe06p-46},
    {0x1.d4313d66ccp-4, -0x1.9454379135713p-45},
    {0x1.e27076e2bp-4, -0x1.a342c2af0003cp-45},
    {0x1.f0a30c0118p-4, -0x1.d599e83368e91p-44},
    {0x1.fec9131dcp-4, -0x1.54555d1ae6607p-44},
    {0x1.0671512ca6p-3, -0x1.a47579cdc0a3dp-45},
    {0x1.0d77e7cd08p-3, 0x1.cb2cd2ee2f482p-44},
    {0x1.1478584674p-3, 0x1.563451027c75p-46},
    {0x1.1b72ad52f6p-3, 0x1.e80a41811a396p-45},
    {0x1.2266f190a6p-3, -0x1.4d20ab840e7f6p-45},
    {0x1.29552f82p-3, -0x1.5b967f4471dfcp-44},
    {0x1.303d718e48p-3, -0x1.680b5ce3ecb05p-50},
    {0x1.371fc201e8p-3, 0x1.ee8779b2d8abcp-44},
    {0x1.3dfc2b0eccp-3, 0x1.8a72a62b8c13fp-45},
    {0x1.44d2b6ccb8p-3, -0x1.70cc16135783cp-46},
    {0x1.4ba36f39a6p-3, -0x1.4354bb3f219e5p-44},
    {0x1.526e5e3a1cp-3, -0x1.790ba37fc5238p-44},
    {0x1.59338d9982p-3, 0x1.0ba68b7555d4ap-48},
    {0x1.5ff3070a7ap-3, -0x1.8586f183bebf2p-44},
    {0x1.66acd4272ap-3, 0x1.aa1bdbfc6c785p-44},
    {0x1.6d60fe719ep-3, -0x1.bc6e557134767p-44},
    {0x1.740f8f5404p-3, -0x1.0b66c99018aa1p-44},
    {0x1.7ab890210ep-3, -0x1.bdb9072534a58p-45},
    {0x1.815c0a1436p-3, -0x1.02a52f9201ce8p-44},
    {0x1.87fa06520cp-3, 0x1.22120401202fcp-44},
    {0x1.8e928de886p-3, 0x1.a8154b13d72d5p-44},
    {0x1.9525a9cf46p-3, -0x1.297137d9f158fp-44},
    {0x1.9bb362e7ep-3, -0x1.1f2a8a1ce0ffcp-45},
    {0x1.a23bc1fe2cp-3, -0x1.539cd91dc9f0bp-44},
    {0x1.a8becfc882p-3, 0x1.e3185cf21b9cfp-44},
    {0x1.af3c94e80cp-3, -0x1.a4e633fcd9066p-52},
    {0x1.b5b519e8fcp-3, -0x1.4b722ec011f31p-44},
    {0x1.bc286742d8p-3, 0x1.9ac53f39d121cp-44},
    {0x1.c2968558c2p-3, -0x1.cfd73dee38a4p-45},
    {0x1.c8ff7c79aap-3, -0x1.7794f689f8434p-45},
    {0x1.cf6354e09cp-3, 0x1.771239a07d55bp-45},
    {0x1.d5c216b4fcp-3, -0x1.1ba91bbca681bp-45},
    {0x1.dc1bca0abep-3, 0x1.8fac1a628ccc6p-44},
    {0x1.e27076e2bp-3, -0x1.a342c2af0003cp-44},
    {0x1.e8c0252aa6p-3, -0x1.6805b80e8e6ffp-45},
    {0x1.ef0adcbdc6p-3, -0x1.b26b79c86af24p-45},
    {0x1.f550a564b8p-3, -0x1.323e3a09202fep-45},
    {0x1.fb9186d5e4p-3, -0x1.d572aab993c87p-47},
    {0x1.00e6c45ad5p-2, 0x1.cc68d52e01203p-50},
    {0x1.0402594b4dp-2, 0x1.036b89ef42d7fp-48},
    {0x1.071b85fcd6p-2, -0x1.bcb8ba3e01a11p-44},
    {0x1.0a324e2739p-2, 0x1.c6bee7ef4030ep-47},
    {0x1.0d46b579abp-2, 0x1.d2c81f640e1e6p-44},
    {0x1.1058bf9ae5p-2, -0x1.4ab9d817d52cdp-44},
    {0x1.136870293bp-2, -0x1.d3e8499d67123p-44},
    {0x1.1675cababap-2, 0x1.8380e731f55c4p-44},
    {0x1.1980d2dd42p-2, 0x1.b7b3a7a361c9ap-45},
    {0x1.1c898c169ap-2, -0x1.81410e5c62affp-44},
    {0x1.1f8ff9e48ap-2, 0x1.7946c040cbe77p-45},
    {0x1.22941fbcf8p-2, -0x1.a6976f5eb0963p-44},
    {0x1.2596010df7p-2, 0x1.8e7bc224ea3e3p-44},
    {0x1.2895a13de8p-2, 0x1.a8d7ad24c13fp-44},
    {0x1.2b9303ab8ap-2, -0x1.6db12d6bfb0a5p-45},
    {0x1.2e8e2bae12p-2, -0x1.67b1e99b72bd8p-45},
    {0x1.31871c9544p-2, 0x1.84fab94cecfd9p-46},
    {0x1.347dd9a988p-2, -0x1.5594dd4c58092p-45},
    {0x1.3772662bfep-2, -0x1.e9436ac53b023p-44},
    {0x1.3a64c55694p-2, 0x1.7a71cbcd735dp-44},
    {0x1.3d54fa5c1fp-2, 0x1.c3e1cd9a395e3p-44},
    {0x1.404308686ap-2, 0x1.f8ef43049f7d3p-44},
    {0x1.432ef2a04fp-2, -0x1.fb129931715adp-44},
    {0x1.4618bc21c6p-2, -0x1.3d82f484c84ccp-46},
    {0x1.4900680401p-2, -0x1.8bccffe1a0f8cp-44},
    {0x1.4be5f95778p-2, -0x1.d7c92cd9ad824p-44},
    {0x1.4ec97326p-2, 0x1.34d7aaf04d104p-45},
    {0x1.51aad872ep-2, -0x1.f4bd8db0a7cc1p-44},
    {0x1.548a2c3addp-2, 0x1.3167e63081cf7p-45},
    {0x1.5767717456p-2, -0x1.64ead9524d7cap-44},
    {0x1.5a42ab0f4dp-2, -0x1.e63af2df7ba69p-50},
    {0x1.5d1bdbf581p-2, -0x1.8d6bdc9c7c238p-44},
    {0x1.5ff3070a79p-2, 0x1.e9e439f105039p-45},
    {0x1.62c82f2b9cp-2, 0x1.e54bdbd7c8a98p-44},
    {0x1.659b57303ep-2, 0x1.f281db0af8efcp-46},
    {0x1.686c81e9b1p-2, 0x1.2bb110af84054p-44},
    {0x1.6b3bb22359p-2, 0x1.0f6257a933268p-44},
    {0x1.6e08eaa2bap-2, 0x1.e38c139318d71p-46},
    {0x1.70d42e2789p-2, 0x1.1aead337ee287p-45},
    {0x1.739d7f6bbdp-2, 0x1.a7389314feb5p-52},
    {0x1.7664e1239ep-2, -0x1.0c4fb6aeb27afp-44},
    {0x1.792a55fdd4p-2, 0x1.e89f057691feap-44},
    {0x1.7bede0a37bp-2, -0x1.018783cb9801ap-48},
    {0x1.7eaf83b82bp-2, -0x1.e4da62d0c25adp-49},
    {0x1.816f41da0dp-2, 0x1.256d6dc35fb49p-44},
    {0x1.842d1da1e9p-2, -0x1.3a2db13ae687cp-44},
    {0x1.86e919a331p-2, -0x1.17fd80c9d2029p-44},
    {0x1.89a3386c14p-2, 0x1.2d5ad38c40882p-45},
    {0x1.8c5b7c858bp-2, 0x1.22a1f54b0206p-44},
    {0x1.8f11e87366p-2, 0x1.63bf0bb4eab4cp-45},
    {0x1.91c67eb45bp-2, -0x1.f09e0e0ae234bp-44},
    {0x1.947941c211p-2, 0x1.beae9337451f4p-44},
    {0x1.972a341135p-2, 0x1.58697027492dcp-46},
    {0x1.99d958117ep-2, 0x1.1597525dd88fp-47},
    {0x1.9c86b02dc1p-2, -0x1.e75917eeb69ddp-44},
    {0x1.9f323ecbfap-2, -0x1.ed03525ca2643p-44},
};

constexpr double ln2Hi = 0x1.62e42fefa38p-1;
constexpr double ln2Lo = 0x1.ef35793c7673p-45;

// ---- sin and cos ----
//
// x = n pi/2 + r with |r| <= pi/4 (slightly more where x * 2/pi rounds),
// r carried as a pair; sin(r) and cos(r) from their Taylor polynomials up to
// degree 17 and 18 (the first terms left out are below 2^-62 relative).
// Below 2^20, r comes from pi/2 in four pieces (Cody-Waite); above, from the
// bits of 2/pi (Payne-Hanek).

// pi/2 = p1 + p2 + p3 + p4 to about 2^-157; p1, p2, p3 have at most 33
// significant bits, so n * p1, n * p2, n * p3 are exact for n < 2^20.
constexpr double piOver2Part1 = 0x1.921fb544p+0;
constexpr double piOver2Part2 = 0x1.0b4611a6p-34;
constexpr double piOver2Part3 = 0x1.3198a2ep-69;
constexpr double piOver2Part4 = 0x1.b839a252049c1p-104;
constexpr double piOver2Hi = 0x1.921fb54442d18p+0;
constexpr double piOver2Lo = 0x1.1a62633145c07p-54;
constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
constexpr double codyWaiteLimit = 0x1p20;

// The fraction 2/pi = sum over k >= 1 of twoOverPiWords[k - 1] * 2^(-32 k).
// 40 words reach the bits that the largest doubles need.
constexpr std::uint32_t twoOverPiWords[40] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d,
};

// An angle reduced by pi/2: x = quadrant * pi/2 + r (mod 2 pi).
struct ReducedAngle {
    int quadrant;  // 0..3
    DoubleDouble r;
};

// Bit i of a little-endian number of 32-bit words; 0 below bit 0.
int bitAt(const std::uint32_t* words, int i) {
    return i < 0 ? 0 : static_cast<int>((words[i / 32] >> (i % 32)) & 1u);
}

// The integer formed by bits top, top-1, ..., top-count+1, count <= 53.
double bitsAsDouble(const std::uint32_t* words, int top, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 1) | static_cast<unsigned>(bitAt(words, top - i));
    return static_cast<double>(static_cast<std::int64_t>(value));
}

// Payne-Hanek for a finite x >= 2^20. With x = M * 2^e (M a 53-bit integer),
// x * 2/pi modulo 4 needs only the words of 2/pi from the one whose bits
// first fall below 2^2 after scaling by 2^e: the words before it give
// multiples of 4. Seven words leave at least 128 bits below the binary
// point beyond the 62 that x may cancel (no double lies closer than about
// 2^-61 to a multiple of pi/2).
ReducedAngle reduceLarge(double x) {
    const std::uint64_t bits = bitsOf(x);
    const int e = static_cast<int>(bits >> 52) - 1075;
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    // First word k0 (1-based) with e - 32 k0 <= 1.
    const int k0 = e - 1 > 0 ? (e - 1 + 31) / 32 : 1;
    constexpr int wordCount = 7;
    // The product M * (words k0 .. k0+6), little-endian.
    std::uint32_t product[wordCount + 2] = {};
    const std::uint32_t m[2] = {static_cast<std::uint32_t>(mantissa),
                                static_cast<std::uint32_t>(mantissa >> 32)};
    for (int j = 0; j < 2; ++j) {
        std::uint64_t carry = 0;
        for (int i = 0; i < wordCount; ++i) {
            const std::uint64_t word = twoOverPiWords[k0 - 1 + wordCount - 1 - i];
            const std::uint64_t t = word * m[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        product[wordCount + j] = static_cast<std::uint32_t>(carry);
    }
    // The binary point lies below bit `point`: value = product * 2^-point.
    const int point = 32 * (k0 + wordCount - 1) - e;
    int quadrant = bitAt(product, point) + 2 * bitAt(product, point + 1);
    bool negative = false;
    if (bitAt(product, point - 1) == 1) {
        // The fraction f >= 1/2: take f - 1 instead, by negating the bits
        // below the point (two's complement), and count one quadrant more.
        negative = true;
        quadrant = (quadrant + 1) & 3;
        std::uint64_t borrow = 1;
        for (int i = 0; i <= (point - 1) / 32; ++i) {
            const std::uint64_t t = static_cast<std::uint64_t>(~product[i]) + borrow;
            product[i] = static_cast<std::uint32_t>(t);
            borrow = t >> 32;
        }
    }
    int top = point - 1;
    while (top >= 0 && bitAt(product, top) == 0) --top;
    if (top < 0) return {quadrant, {0.0, 0.0}};
    // |f| = (a * 2^53 + b) * 2^(top - 105 - point), a and b of 53 bits each.
    const double a = bitsAsDouble(product, top, 53);
    const double b = bitsAsDouble(product, top - 53, 53);
    // point <= 256, so the scale lies well inside the normal range.
    const double scale = powerOfTwo(top - 52 - point);
    DoubleDouble f = fastTwoSum(a * scale, b * 0x1p-53 * scale);
    if (negative) f = {-f.hi, -f.lo};
    // r = f * pi/2.
    const DoubleDouble p = twoProduct(f.hi, piOver2Hi);
    return {quadrant, fastTwoSum(p.hi, p.lo + (f.hi * piOver2Lo + f.lo * piOver2Hi))};
}

// Reduces a finite x with pi/4 < |x|; for |x| < 2^20 by Cody-Waite.
ReducedAngle reduce(double x) {
    const bool negative = x < 0;
    const double ax = negative ? -x : x;
    ReducedAngle reduced;
    if (ax < codyWaiteLimit) {
        const double n = nearestInteger(ax * twoOverPi);
        const double r1 = ax - n * piOver2Part1;  // exact
        const DoubleDouble r = twoSum(r1, -(n * piOver2Part2));
        const DoubleDouble r3 = twoSum(r.hi, -(n * piOver2Part3));
        const double lo = (r.lo + r3.lo) - n * piOver2Part4;
        reduced = {static_cast<int>(static_cast<std::int64_t>(n) & 3), twoSum(r3.hi, lo)};
    } else {
        reduced = reduceLarge(ax);
    }
    if (negative) {
        reduced.quadrant = (4 - reduced.quadrant) & 3;
        reduced.r = {-reduced.r.hi, -reduced.r.lo};
    }
    return reduced;
}

// sin(r) for |r.hi| <= pi/4 + a little.
double sinKernel(DoubleDouble r) {
    constexpr double c3 = -1.0 / 6;
    constexpr double c5 = 1.0 / 120;
    constexpr double c7 = -1.0 / 5040;
    constexpr double c9 = 1.0 / 362880;
    constexpr double c11 = -1.0 / 39916800;
    constexpr double c13 = 1.0 / 6227020800;
    constexpr double c15 = -1.0 / 1307674368000;
    constexpr double c17 = 1.0 / 355687428096000;
    const double z = r.hi * r.hi;
    const double p =
        z * (c3 + z * (c5 + z * (c7 + z * (c9 + z * (c11 + z * (c13 + z * (c15 + z * c17)))))));
    // sin(hi + lo) = sin(hi) + lo cos(hi) + O(lo^2), cos(hi) ~ 1 - z/2.
    return r.hi + (r.hi * p + r.lo * (1.0 - 0.5 * z));
}

// cos(r) for |r.hi| <= pi/4 + a little. 1 - r^2/2 is formed exactly, since
// it loses up to two bits to cancellation near pi/4.
double cosKernel(DoubleDouble r) {
    constexpr double c4 = 1.0 / 24;
    constexpr double c6 = -1.0 / 720;
    constexpr double c8 = 1.0 / 40320;
    constexpr double c10 = -1.0 / 3628800;
    constexpr double c12 = 1.0 / 479001600;
    constexpr double c14 = -1.0 / 87178291200;
    constexpr double c16 = 1.0 / 20922789888000;
    constexpr double c18 = -1.0 / 6402373705728000;
    const DoubleDouble z = twoProduct(r.hi, r.hi);
    const DoubleDouble half = {0.5 * z.hi, 0.5 * z.lo};
    const DoubleDouble w = fastTwoSum(1.0, -half.hi);
    const double zz = z.hi;
    const double q =
        zz * zz *
        (c4 + zz * (c6 + zz * (c8 + zz * (c10 + zz * (c12 + zz * (c14 + zz * (c16 + zz * c18)))))));
    // cos(hi + lo) = cos(hi) - lo sin(hi) + O(lo^2), sin(hi) ~ hi.
    return w.hi + (((w.lo - half.lo) + q) - r.hi * r.lo);
}

constexpr double quarterPi = 0x1.921fb54442d18p-1;

}  // namespace

double exp(double x) {
    if (!(x <= exp_steps::overflowBound))
        return x > 0 ? fromBits(0x7ff0000000000000) : x + x;  // inf or NaN
    if (x < exp_steps::underflowBound) return 0.0;
    const double n = nearestInteger(x * exp_steps::invLn2Over128);
    const int ni = static_cast<int>(n);
    const int j = ni & 127;
    const int m = (ni - j) / 128;
    const double p = exp_steps::expMinusOne(exp_steps::reducedArgument(x, n));
    const exp_steps::TableEntry t = exp_steps::twoToJOver128[j];
    const double y = exp_steps::tableTimesExp(t.hi, t.lo, p);
    // y * 2^m, in two steps where 2^m is not a normal double; the second
    // step is the only rounding into the subnormal range.
    if (m > 1000) return y * powerOfTwo(m - 100) * 0x1p100;
    if (m < -1000) return y * powerOfTwo(m + 1000) * 0x1p-1000;
    return y * powerOfTwo(m);
}

double log(double x) {
    std::uint64_t bits = bitsOf(x);
    int k = 0;
    if (bits >= 0x7ff0000000000000) {
        // Negative (sign bit set), +inf or NaN.
        if (x == 0) return -fromBits(0x7ff0000000000000);  // -0
        if (x != x || x > 0) return x + x;                 // NaN or +inf
        return (x - x) / 0.0;                              // NaN
    }
    if (bits < 0x0010000000000000) {
        if (bits == 0) return -fromBits(0x7ff0000000000000);
        bits = bitsOf(x * 0x1p54);  // subnormal: make it normal
        k = -54;
    }
    k += static_cast<int>(bits >> 52) - 1023;
    double mantissa = fromBits((bits & ((std::uint64_t{1} << 52) - 1)) | 0x3ff0000000000000);
    if (mantissa >= 1.5) {
        mantissa = 0.5 * mantissa;
        ++k;
    }
    const double j = nearestInteger(mantissa * 256.0);
    const double f = 1.0 / 256 * j;
    const double d = mantissa - f;  // exact
    // u = d / f as hi + lo: hi * f is formed exactly from hi's top 44 bits
    // and the rest, since f has at most 9 significant bits.
    const double uHi = d / f;
    const double uTop = fromBits(bitsOf(uHi) & ~std::uint64_t{0x1ff});
    const double uRest = uHi - uTop;
    const double uLo = ((d - uTop * f) - uRest * f) / f;
    const double u = uHi;  // the polynomial's argument; uLo is too small to matter in it
    const double p =
        u * u *
        (-0.5 +
         u * (1.0 / 3 + u * (-0.25 + u * (0.2 + u * (-1.0 / 6 + u * (1.0 / 7 + u * (-0.125)))))));
    const DoubleDouble logF = logOfJOver256[static_cast<int>(j) - 192];
    const double kd = k;
    const DoubleDouble s = twoSum(kd * ln2Hi + logF.hi, uHi);
    return s.hi + (s.lo + (uLo + p + (kd * ln2Lo + logF.lo)));
}

void sincos(double x, double& sine, double& cosine) {
    const double ax = x < 0 ? -x : x;
    if (ax <= quarterPi) {
        if (ax < 0x1p-27) {
            // sin x = x and cos x = 1 to within half an ulp; keeps sin(-0) = -0.
            sine = x;
            cosine = 1.0;
            return;
        }
        sine = sinKernel({x, 0.0});
        cosine = cosKernel({x, 0.0});
        return;
    }
    if (!(ax < fromBits(0x7ff0000000000000))) {
        sine = cosine = x - x;  // NaN for inf and NaN
        return;
    }
    const ReducedAngle a = reduce(x);
    const double s = sinKernel(a.r);
    const double c = cosKernel(a.r);
    switch (a.quadrant) {
        case 0:
            sine = s;
            cosine = c;
            break;
        case 1:
            sine = c;
            cosine = -s;
            break;
        case 2:
            sine = -s;
            cosine = -c;
            break;
        default:
            sine = -c;
            cosine = s;
            break;
    }
}

double sin(double x) {
    double s;
    double c;
    sincos(x, s, c);
    return s;
}

double cos(double x) {
    double s;
    double c;
    sincos(x, s, c);
    return c;
}

}  // namespace scanalign::portable
