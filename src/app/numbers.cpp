#include "app/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace egsa {
namespace {

// Powers of ten: up to 10^50 the nearest double to each; beyond, the value
// that the C library's pow(10, n) gives on glibc, which is what the number
// forms are defined with. Stored, so that every build's digits agree.
// clang-format off
constexpr double kPositivePowers[] = {
    1e0, // 10^0
    1e1, // 10^1
    1e2, // 10^2
    1e3, // 10^3
    1e4, // 10^4
    1e5, // 10^5
    1e6, // 10^6
    1e7, // 10^7
    1e8, // 10^8
    1e9, // 10^9
    1e10, // 10^10
    1e11, // 10^11
    1e12, // 10^12
    1e13, // 10^13
    1e14, // 10^14
    1e15, // 10^15
    1e16, // 10^16
    1e17, // 10^17
    1e18, // 10^18
    1e19, // 10^19
    1e20, // 10^20
    1e21, // 10^21
    1e22, // 10^22
    1e23, // 10^23
    1e24, // 10^24
    1e25, // 10^25
    1e26, // 10^26
    1e27, // 10^27
    1e28, // 10^28
    1e29, // 10^29
    1e30, // 10^30
    1e31, // 10^31
    1e32, // 10^32
    1e33, // 10^33
    1e34, // 10^34
    1e35, // 10^35
    1e36, // 10^36
    1e37, // 10^37
    1e38, // 10^38
    1e39, // 10^39
    1e40, // 10^40
    1e41, // 10^41
    1e42, // 10^42
    1e43, // 10^43
    1e44, // 10^44
    1e45, // 10^45
    1e46, // 10^46
    1e47, // 10^47
    1e48, // 10^48
    1e49, // 10^49
    1e50, // 10^50
    0x1.561d276ddfdc0p+169, // 10^51
    0x1.aba4714957d30p+172, // 10^52
    0x1.0b46c6cdd6e3ep+176, // 10^53
    0x1.4e1878814c9cep+179, // 10^54
    0x1.a19e96a19fc41p+182, // 10^55
    0x1.05031e2503da9p+186, // 10^56
    0x1.4643e5ae44d13p+189, // 10^57
    0x1.97d4df19d6057p+192, // 10^58
    0x1.fdca16e04b86dp+195, // 10^59
    0x1.3e9e4e4c2f344p+199, // 10^60
    0x1.8e45e1df3b015p+202, // 10^61
    0x1.f1d75a5709c1bp+205, // 10^62
    0x1.3726987666191p+209, // 10^63
    0x1.84f03e93ff9f5p+212, // 10^64
    0x1.e62c4e38ff872p+215, // 10^65
    0x1.2fdbb0e39fb47p+219, // 10^66
    0x1.7bd29d1c87a19p+222, // 10^67
    0x1.dac74463a989fp+225, // 10^68
    0x1.28bc8abe49f64p+229, // 10^69
    0x1.72ebad6ddc73dp+232, // 10^70
    0x1.cfa698c95390cp+235, // 10^71
    0x1.21c81f7dd43a7p+239, // 10^72
    0x1.6a3a275d49491p+242, // 10^73
    0x1.c4c8b1349b9b5p+245, // 10^74
    0x1.1afd6ec0e1411p+249, // 10^75
    0x1.61bcca7119916p+252, // 10^76
    0x1.ba2bfd0d5ff5bp+255, // 10^77
    0x1.145b7e285bf99p+259, // 10^78
    0x1.59725db272f7fp+262, // 10^79
    0x1.afcef51f0fb5fp+265, // 10^80
    0x1.0de1593369d1bp+269, // 10^81
    0x1.5159af8044462p+272, // 10^82
    0x1.a5b01b605557bp+275, // 10^83
    0x1.078e111c3556dp+279, // 10^84
    0x1.4971956342ac8p+282, // 10^85
    0x1.9bcdfabc1357ap+285, // 10^86
    0x1.0160bcb58c16cp+289, // 10^87
    0x1.41b8ebe2ef1c7p+292, // 10^88
    0x1.922726dbaae39p+295, // 10^89
    0x1.f6b0f092959c7p+298, // 10^90
    0x1.3a2e965b9d81dp+302, // 10^91
    0x1.88ba3bf284e24p+305, // 10^92
    0x1.eae8caef261adp+308, // 10^93
    0x1.32d17ed577d0cp+312, // 10^94
    0x1.7f85de8ad5c4fp+315, // 10^95
    0x1.df67562d8b363p+318, // 10^96
    0x1.2ba095dc7701ep+322, // 10^97
    0x1.7688bb5394c25p+325, // 10^98
    0x1.d42aea2879f2ep+328, // 10^99
    0x1.249ad2594c37dp+332, // 10^100
    0x1.6dc186ef9f45cp+335, // 10^101
    0x1.c931e8ab87173p+338, // 10^102
    0x1.1dbf316b346e8p+342, // 10^103
    0x1.652efdc6018a2p+345, // 10^104
    0x1.be7abd3781ecap+348, // 10^105
    0x1.170cb642b133fp+352, // 10^106
    0x1.5ccfe3d35d80ep+355, // 10^107
    0x1.b403dcc834e12p+358, // 10^108
    0x1.108269fd210cbp+362, // 10^109
    0x1.54a3047c694fep+365, // 10^110
    0x1.a9cbc59b83a3dp+368, // 10^111
    0x1.0a1f5b8132466p+372, // 10^112
    0x1.4ca732617ed80p+375, // 10^113
    0x1.9fd0fef9de8e0p+378, // 10^114
    0x1.03e29f5c2b18cp+382, // 10^115
    0x1.44db473335defp+385, // 10^116
    0x1.961219000356bp+388, // 10^117
    0x1.fb969f40042c5p+391, // 10^118
    0x1.3d3e2388029bbp+395, // 10^119
    0x1.8c8dac6a0342ap+398, // 10^120
    0x1.efb1178484135p+401, // 10^121
    0x1.35ceaeb2d28c1p+405, // 10^122
    0x1.83425a5f872f1p+408, // 10^123
    0x1.e412f0f768fadp+411, // 10^124
    0x1.2e8bd69aa19ccp+415, // 10^125
    0x1.7a2ecc414a03fp+418, // 10^126
    0x1.d8ba7f519c84fp+421, // 10^127
    0x1.27748f9301d32p+425, // 10^128
    0x1.7151b377c247ep+428, // 10^129
    0x1.cda62055b2d9ep+431, // 10^130
    0x1.2087d4358fc82p+435, // 10^131
    0x1.68a9c942f3ba3p+438, // 10^132
    0x1.c2d43b93b0a8cp+441, // 10^133
    0x1.19c4a53c4e697p+445, // 10^134
    0x1.6035ce8b6203dp+448, // 10^135
    0x1.b843422e3a84dp+451, // 10^136
    0x1.132a095ce4930p+455, // 10^137
    0x1.57f48bb41db7cp+458, // 10^138
    0x1.adf1aea12525bp+461, // 10^139
    0x1.0cb70d24b7379p+465, // 10^140
    0x1.4fe4d06de5057p+468, // 10^141
    0x1.a3de04895e46dp+471, // 10^142
    0x1.066ac2d5daec4p+475, // 10^143
    0x1.4805738b51a75p+478, // 10^144
    0x1.9a06d06e26112p+481, // 10^145
    0x1.00444244d7cabp+485, // 10^146
    0x1.405552d60dbd6p+488, // 10^147
    0x1.906aa78b912ccp+491, // 10^148
    0x1.f485516e7577fp+494, // 10^149
    0x1.38d352e5096afp+498, // 10^150
    0x1.8708279e4bc5bp+501, // 10^151
    0x1.e8ca3185deb72p+504, // 10^152
    0x1.317e5ef3ab327p+508, // 10^153
    0x1.7dddf6b095ff1p+511, // 10^154
    0x1.dd55745cbb7edp+514, // 10^155
    0x1.2a5568b9f52f4p+518, // 10^156
    0x1.74eac2e8727b1p+521, // 10^157
    0x1.d22573a28f19dp+524, // 10^158
    0x1.2357684599702p+528, // 10^159
    0x1.6c2d4256ffcc3p+531, // 10^160
    0x1.c73892ecbfbf4p+534, // 10^161
    0x1.1c835bd3f7d78p+538, // 10^162
    0x1.63a432c8f5cd6p+541, // 10^163
    0x1.bc8d3f7b3340cp+544, // 10^164
    0x1.15d847ad00087p+548, // 10^165
    0x1.5b4e5998400a9p+551, // 10^166
    0x1.b221effe500d4p+554, // 10^167
    0x1.0f5535fef2084p+558, // 10^168
    0x1.532a837eae8a5p+561, // 10^169
    0x1.a7f5245e5a2cfp+564, // 10^170
    0x1.08f936baf85c1p+568, // 10^171
    0x1.4b378469b6732p+571, // 10^172
    0x1.9e056584240fep+574, // 10^173
    0x1.02c35f729689fp+578, // 10^174
    0x1.4374374f3c2c6p+581, // 10^175
    0x1.945145230b378p+584, // 10^176
    0x1.f965966bce056p+587, // 10^177
    0x1.3bdf7e0360c36p+591, // 10^178
    0x1.8ad75d8438f43p+594, // 10^179
    0x1.ed8d34e547314p+597, // 10^180
    0x1.3478410f4c7ecp+601, // 10^181
    0x1.819651531f9e8p+604, // 10^182
    0x1.e1fbe5a7e7861p+607, // 10^183
    0x1.2d3d6f88f0b3dp+611, // 10^184
    0x1.788ccb6b2ce0cp+614, // 10^185
    0x1.d6affe45f818fp+617, // 10^186
    0x1.262dfeebbb0f9p+621, // 10^187
    0x1.6fb97ea6a9d38p+624, // 10^188
    0x1.cba7de5054486p+627, // 10^189
    0x1.1f48eaf234ad4p+631, // 10^190
    0x1.671b25aec1d89p+634, // 10^191
    0x1.c0e1ef1a724ebp+637, // 10^192
    0x1.188d357087713p+641, // 10^193
    0x1.5eb082cca94d7p+644, // 10^194
    0x1.b65ca37fd3a0dp+647, // 10^195
    0x1.11f9e62fe4448p+651, // 10^196
    0x1.56785fbbdd55ap+654, // 10^197
    0x1.ac1677aad4ab1p+657, // 10^198
    0x1.0b8e0acac4eafp+661, // 10^199
    0x1.4e718d7d7625ap+664, // 10^200
    0x1.a20df0dcd3af1p+667, // 10^201
    0x1.0548b68a044d6p+671, // 10^202
    0x1.469ae42c8560cp+674, // 10^203
    0x1.98419d37a6b8fp+677, // 10^204
    0x1.fe52048590673p+680, // 10^205
    0x1.3ef342d37a408p+684, // 10^206
    0x1.8eb0138858d0ap+687, // 10^207
    0x1.f25c186a6f04cp+690, // 10^208
    0x1.37798f4285630p+694, // 10^209
    0x1.8557f31326bbcp+697, // 10^210 (pow, not the literal)
    0x1.e6adefd7f06aap+700, // 10^211
    0x1.302cb5e6f642ap+704, // 10^212
    0x1.7c37e360b3d35p+707, // 10^213
    0x1.db45dc38e0c82p+710, // 10^214
    0x1.290ba9a38c7d1p+714, // 10^215
    0x1.734e940c6f9c6p+717, // 10^216
    0x1.d022390f8b837p+720, // 10^217
    0x1.221563a9b7323p+724, // 10^218
    0x1.6a9abc9424febp+727, // 10^219
    0x1.c5416bb92e3e6p+730, // 10^220
    0x1.1b48e353bce70p+734, // 10^221
    0x1.621b1c28ac20cp+737, // 10^222
    0x1.baa1e332d728fp+740, // 10^223
    0x1.14a52dffc6799p+744, // 10^224
    0x1.59ce797fb817fp+747, // 10^225
    0x1.b04217dfa61dfp+750, // 10^226
    0x1.0e294eebc7d2cp+754, // 10^227
    0x1.51b3a2a6b9c76p+757, // 10^228
    0x1.a6208b5068394p+760, // 10^229
    0x1.07d457124123dp+764, // 10^230
    0x1.49c96cd6d16ccp+767, // 10^231
    0x1.9c3bc80c85c7fp+770, // 10^232
    0x1.01a55d07d39cfp+774, // 10^233
    0x1.420eb449c8843p+777, // 10^234
    0x1.9292615c3aa54p+780, // 10^235
    0x1.f736f9b3494e9p+783, // 10^236
    0x1.3a825c100dd11p+787, // 10^237
    0x1.8922f31411456p+790, // 10^238
    0x1.eb6bafd91596bp+793, // 10^239
    0x1.33234de7ad7e3p+797, // 10^240
    0x1.7fec216198ddcp+800, // 10^241
    0x1.dfe729b9ff153p+803, // 10^242
    0x1.2bf07a143f6d4p+807, // 10^243
    0x1.76ec98994f489p+810, // 10^244
    0x1.d4a7bebfa31abp+813, // 10^245
    0x1.24e8d737c5f0bp+817, // 10^246
    0x1.6e230d05b76cdp+820, // 10^247
    0x1.c9abd04725481p+823, // 10^248
    0x1.1e0b622c774d0p+827, // 10^249
    0x1.658e3ab795204p+830, // 10^250
    0x1.bef1c9657a686p+833, // 10^251
    0x1.17571ddf6c814p+837, // 10^252
    0x1.5d2ce55747a18p+840, // 10^253
    0x1.b4781ead1989ep+843, // 10^254
    0x1.10cb132c2ff63p+847, // 10^255
    0x1.54fdd7f73bf3cp+850, // 10^256
    0x1.aa3d4df50af0bp+853, // 10^257
    0x1.0a6650b926d67p+857, // 10^258
    0x1.4cffe4e7708c0p+860, // 10^259
    0x1.a03fde214caf1p+863, // 10^260
    0x1.0427ead4cfed6p+867, // 10^261
    0x1.4531e58a03e8cp+870, // 10^262
    0x1.967e5eec84e2fp+873, // 10^263
    0x1.fc1df6a7a61bbp+876, // 10^264
    0x1.3d92ba28c7d15p+880, // 10^265
    0x1.8cf768b2f9c5ap+883, // 10^266
    0x1.f03542dfb8370p+886, // 10^267
    0x1.362149cbd3226p+890, // 10^268
    0x1.83a99c3ec7eb0p+893, // 10^269
    0x1.e494034e79e5cp+896, // 10^270
    0x1.2edc82110c2f9p+900, // 10^271
    0x1.7a93a2954f3b8p+903, // 10^272
    0x1.d9388b3aa30a5p+906, // 10^273
    0x1.27c35704a5e67p+910, // 10^274
    0x1.71b42cc5cf601p+913, // 10^275
    0x1.ce2137f743382p+916, // 10^276
    0x1.20d4c2fa8a031p+920, // 10^277
    0x1.6909f3b92c83dp+923, // 10^278
    0x1.c34c70a777a4dp+926, // 10^279
    0x1.1a0fc668aac70p+930, // 10^280
    0x1.6093b802d578cp+933, // 10^281
    0x1.b8b8a6038ad6fp+936, // 10^282
    0x1.137367c236c65p+940, // 10^283
    0x1.585041b2c477fp+943, // 10^284
    0x1.ae64521f7595ep+946, // 10^285
    0x1.0cfeb353a97dbp+950, // 10^286
    0x1.503e602893dd2p+953, // 10^287
    0x1.a44df832b8d46p+956, // 10^288
    0x1.06b0bb1fb384cp+960, // 10^289
    0x1.485ce9e7a065fp+963, // 10^290
    0x1.9a742461887f6p+966, // 10^291
    0x1.008896bcf54fap+970, // 10^292
    0x1.40aabc6c32a38p+973, // 10^293
    0x1.90d56b873f4c7p+976, // 10^294
    0x1.f50ac6690f1f8p+979, // 10^295
    0x1.3926bc01a973bp+983, // 10^296
    0x1.87706b0213d0ap+986, // 10^297
    0x1.e94c85c298c4cp+989, // 10^298
    0x1.31cfd3999f7b0p+993, // 10^299
    0x1.7e43c8800759cp+996, // 10^300
    0x1.ddd4baa009303p+999, // 10^301
    0x1.2aa4f4a405be2p+1003, // 10^302
    0x1.754e31cd072dap+1006, // 10^303
    0x1.d2a1be4048f90p+1009, // 10^304
    0x1.23a516e82d9bap+1013, // 10^305
    0x1.6c8e5ca239029p+1016, // 10^306
    0x1.c7b1f3cac7433p+1019, // 10^307
    0x1.1ccf385ebc8a0p+1023, // 10^308
};
constexpr double kNegativePowers[] = { // 10^-51 to 10^-308
    0x1.7f1fb6f10934cp-170, // 10^-51
    0x1.327fc58da0f70p-173, // 10^-52
    0x1.ea6608e29b24dp-177, // 10^-53
    0x1.8851a0b548ea4p-180, // 10^-54
    0x1.39dae6f76d883p-183, // 10^-55
    0x1.f62b0b257c0d2p-187, // 10^-56
    0x1.91bc08eac9a41p-190, // 10^-57
    0x1.41633a556e1cep-193, // 10^-58
    0x1.011c2eaabe7d8p-196, // 10^-59
    0x1.9b604aaaca626p-200, // 10^-60
    0x1.4919d5556eb52p-203, // 10^-61
    0x1.0747ddddf22a8p-206, // 10^-62
    0x1.a53fc9631d10dp-210, // 10^-63
    0x1.50ffd44f4a73dp-213, // 10^-64
    0x1.0d9976a5d5297p-216, // 10^-65
    0x1.af5bf109550f2p-220, // 10^-66
    0x1.59165a6ddda5bp-223, // 10^-67
    0x1.1411e1f17e1e3p-226, // 10^-68
    0x1.b9b6364f30304p-230, // 10^-69
    0x1.615e91d8f359dp-233, // 10^-70
    0x1.1ab20e472914ap-236, // 10^-71
    0x1.c45016d841baap-240, // 10^-72
    0x1.69d9abe034955p-243, // 10^-73
    0x1.217aefe690777p-246, // 10^-74
    0x1.cf2b1970e7258p-250, // 10^-75
    0x1.7288e1271f513p-253, // 10^-76
    0x1.286d80ec190dcp-256, // 10^-77
    0x1.da48ce468e7c7p-260, // 10^-78
    0x1.7b6d71d20b96cp-263, // 10^-79
    0x1.2f8ac174d6123p-266, // 10^-80
    0x1.e5aacf2156838p-270, // 10^-81
    0x1.8488a5b445360p-273, // 10^-82
    0x1.36d3b7c36a91ap-276, // 10^-83
    0x1.f152bf9f10e90p-280, // 10^-84
    0x1.8ddbcc7f40ba6p-283, // 10^-85
    0x1.3e497065cd61fp-286, // 10^-86
    0x1.fd424d6faf031p-290, // 10^-87
    0x1.97683df2f268dp-293, // 10^-88
    0x1.45ecfe5bf520bp-296, // 10^-89
    0x1.04bd984990e6fp-299, // 10^-90
    0x1.a12f5a0f4e3e5p-303, // 10^-91
    0x1.4dbf7b3f71cb7p-306, // 10^-92
    0x1.0aff95cc5b092p-309, // 10^-93
    0x1.ab328946f80eap-313, // 10^-94
    0x1.55c2076bf9a55p-316, // 10^-95
    0x1.116805effaeaap-319, // 10^-96
    0x1.b5733cb32b111p-323, // 10^-97
    0x1.5df5ca28ef40dp-326, // 10^-98
    0x1.17f7d4ed8c33ep-329, // 10^-99
    0x1.bff2ee48e0530p-333, // 10^-100
    0x1.665bf1d3e6a8dp-336, // 10^-101
    0x1.1eaff4a98553dp-339, // 10^-102
    0x1.cab3210f3bb95p-343, // 10^-103
    0x1.6ef5b40c2fc77p-346, // 10^-104
    0x1.25915cd68c9f9p-349, // 10^-105
    0x1.d5b561574765bp-353, // 10^-106
    0x1.77c44ddf6c516p-356, // 10^-107
    0x1.2c9d0b1923745p-359, // 10^-108
    0x1.e0fb44f50586ep-363, // 10^-109
    0x1.80c903f7379f2p-366, // 10^-110
    0x1.33d4032c2c7f5p-369, // 10^-111
    0x1.ec866b79e0cbap-373, // 10^-112
    0x1.8a0522c7e7095p-376, // 10^-113
    0x1.3b374f06526dep-379, // 10^-114
    0x1.f8587e7083e30p-383, // 10^-115
    0x1.9379fec069826p-386, // 10^-116
    0x1.42c7ff0054685p-389, // 10^-117
    0x1.023998cd10537p-392, // 10^-118
    0x1.9d28f47b4d525p-396, // 10^-119
    0x1.4a8729fc3ddb7p-399, // 10^-120
    0x1.086c219697e2cp-402, // 10^-121
    0x1.a71368f0f3047p-406, // 10^-122
    0x1.5275ed8d8f36cp-409, // 10^-123
    0x1.0ec4be0ad8f89p-412, // 10^-124
    0x1.b13ac9aaf4c0fp-416, // 10^-125
    0x1.5a956e225d672p-419, // 10^-126
    0x1.1544581b7dec2p-422, // 10^-127
    0x1.bba08cf8c979dp-426, // 10^-128
    0x1.62e6d72d6dfb0p-429, // 10^-129
    0x1.1bebdf578b2f4p-432, // 10^-130
    0x1.c6463225ab7ecp-436, // 10^-131
    0x1.6b6b5b5155ff0p-439, // 10^-132
    0x1.22bc490dde65ap-442, // 10^-133
    0x1.d12d41afca3c3p-446, // 10^-134
    0x1.7424348ca1c9cp-449, // 10^-135
    0x1.29b69070816e3p-452, // 10^-136
    0x1.dc574d80cf16bp-456, // 10^-137
    0x1.7d12a4670c123p-459, // 10^-138
    0x1.30dbb6b8d674fp-462, // 10^-139
    0x1.e7c5f127bd87ep-466, // 10^-140
    0x1.8637f41fcad32p-469, // 10^-141
    0x1.382cc34ca2428p-472, // 10^-142
    0x1.f37ad21436d0cp-476, // 10^-143
    0x1.8f9574dcf8a70p-479, // 10^-144
    0x1.3faac3e3fa1f3p-482, // 10^-145
    0x1.ff779fd329cb9p-486, // 10^-146
    0x1.992c7fdc216fap-489, // 10^-147
    0x1.4756ccb01abfbp-492, // 10^-148
    0x1.05df0a267bcc9p-495, // 10^-149
    0x1.a2fe76a3f9475p-499, // 10^-150
    0x1.4f31f8832dd2ap-502, // 10^-151
    0x1.0c27fa028b0efp-505, // 10^-152
    0x1.ad0cc33744e4bp-509, // 10^-153
    0x1.573d68f903ea2p-512, // 10^-154
    0x1.1297872d9cbb5p-515, // 10^-155
    0x1.b758d848fac55p-519, // 10^-156
    0x1.5f7a46a0c89ddp-522, // 10^-157
    0x1.192e9ee706e4bp-525, // 10^-158
    0x1.c1e43171a4a11p-529, // 10^-159
    0x1.67e9c127b6e74p-532, // 10^-160
    0x1.1fee341fc585dp-535, // 10^-161
    0x1.ccb0536608d61p-539, // 10^-162
    0x1.708d0f84d3de7p-542, // 10^-163
    0x1.26d73f9d764b9p-545, // 10^-164
    0x1.d7becc2f23ac2p-549, // 10^-165
    0x1.79657025b6235p-552, // 10^-166
    0x1.2deac01e2b4f7p-555, // 10^-167
    0x1.e3113363787f2p-559, // 10^-168
    0x1.8274291c6065bp-562, // 10^-169
    0x1.3529ba7d19eafp-565, // 10^-170
    0x1.eea92a61c3118p-569, // 10^-171
    0x1.8bba884e35a7ap-572, // 10^-172
    0x1.3c9539d82aec8p-575, // 10^-173
    0x1.fa885c8d117a6p-579, // 10^-174
    0x1.9539e3a40dfb8p-582, // 10^-175
    0x1.442e4fb671960p-585, // 10^-176
    0x1.03583fc527ab3p-588, // 10^-177
    0x1.9ef3993b72ab8p-592, // 10^-178
    0x1.4bf6142f8eefap-595, // 10^-179
    0x1.0991a9bfa58c8p-598, // 10^-180
    0x1.a8e90f9908e0dp-602, // 10^-181
    0x1.53eda614071a4p-605, // 10^-182
    0x1.0ff151a99f483p-608, // 10^-183
    0x1.b31bb5dc320d2p-612, // 10^-184
    0x1.5c162b168e70ep-615, // 10^-185
    0x1.1678227871f3ep-618, // 10^-186
    0x1.bd8d03f3e9864p-622, // 10^-187
    0x1.6470cff6546b6p-625, // 10^-188
    0x1.1d270cc51055fp-628, // 10^-189
    0x1.c83e7ad4e6efep-632, // 10^-190
    0x1.6cfec8aa52598p-635, // 10^-191
    0x1.23ff06eea847ap-638, // 10^-192
    0x1.d331a4b10d3f6p-642, // 10^-193
    0x1.75c1508da432bp-645, // 10^-194
    0x1.2b010d3e1cf56p-648, // 10^-195
    0x1.de6815302e556p-652, // 10^-196
    0x1.7eb9aa8cf1ddep-655, // 10^-197
    0x1.322e220a5b17ep-658, // 10^-198
    0x1.e9e369aa2b597p-662, // 10^-199
    0x1.87e92154ef7acp-665, // 10^-200
    0x1.39874ddd8c623p-668, // 10^-201
    0x1.f5a549627a36cp-672, // 10^-202
    0x1.91510781fb5f0p-675, // 10^-203
    0x1.410d9f9b2f7f3p-678, // 10^-204
    0x1.00d7b2e28c65cp-681, // 10^-205
    0x1.9af2b7d0e0a2dp-685, // 10^-206
    0x1.48c22ca71a1bdp-688, // 10^-207
    0x1.0701bd527b498p-691, // 10^-208
    0x1.a4cf9550c5426p-695, // 10^-209
    0x1.50a6110d6a9b8p-698, // 10^-210
    0x1.0d51a73deee2dp-701, // 10^-211
    0x1.aee90b964b047p-705, // 10^-212
    0x1.58ba6fab6f36cp-708, // 10^-213
    0x1.13c85955f2923p-711, // 10^-214
    0x1.b9408eefea839p-715, // 10^-215
    0x1.6100725988694p-718, // 10^-216
    0x1.1a66c1e139eddp-721, // 10^-217
    0x1.c3d79c9b8fe2ep-725, // 10^-218
    0x1.69794a160cb58p-728, // 10^-219
    0x1.212dd4de70913p-731, // 10^-220
    0x1.ceafbafd80e85p-735, // 10^-221
    0x1.72262f3133ed1p-738, // 10^-222
    0x1.281e8c275cbdap-741, // 10^-223
    0x1.d9ca79d89462ap-745, // 10^-224
    0x1.7b08617a104eep-748, // 10^-225
    0x1.2f39e794d9d8bp-751, // 10^-226
    0x1.e5297287c2f45p-755, // 10^-227
    0x1.8421286c9bf6bp-758, // 10^-228
    0x1.3680ed23aff89p-761, // 10^-229
    0x1.f0ce4839198dbp-765, // 10^-230
    0x1.8d71d360e13e2p-768, // 10^-231
    0x1.3df4a91a4dcb5p-771, // 10^-232
    0x1.fcbaa82a16121p-775, // 10^-233
    0x1.96fbb9bb44db4p-778, // 10^-234
    0x1.45962e2f6a490p-781, // 10^-235
    0x1.047824f2bb6dap-784, // 10^-236
    0x1.a0c03b1df8af6p-788, // 10^-237
    0x1.4d6695b193bf8p-791, // 10^-238
    0x1.0ab877c142ffap-794, // 10^-239
    0x1.aac0bf9b9e65cp-798, // 10^-240
    0x1.5566ffafb1eb0p-801, // 10^-241
    0x1.111f32f2f4bc0p-804, // 10^-242
    0x1.b4feb7eb212cdp-808, // 10^-243
    0x1.5d98932280f0ap-811, // 10^-244
    0x1.17ad428200c08p-814, // 10^-245
    0x1.bf7b9d9cce00dp-818, // 10^-246
    0x1.65fc7e170b33ep-821, // 10^-247
    0x1.1e6398126f5cbp-824, // 10^-248
    0x1.ca38f350b22dfp-828, // 10^-249
    0x1.6e93f5da2824cp-831, // 10^-250
    0x1.25432b14ecea3p-834, // 10^-251
    0x1.d53844ee47dd1p-838, // 10^-252
    0x1.77603725064a8p-841, // 10^-253
    0x1.2c4cf8ea6b6ecp-844, // 10^-254
    0x1.e07b27dd78b14p-848, // 10^-255
    0x1.8062864ac6f43p-851, // 10^-256
    0x1.338205089f29cp-854, // 10^-257
    0x1.ec033b40fea93p-858, // 10^-258
    0x1.899c2f6732210p-861, // 10^-259
    0x1.3ae3591f5b4d9p-864, // 10^-260
    0x1.f7d228322baf5p-868, // 10^-261
    0x1.930e868e89591p-871, // 10^-262
    0x1.4272053ed4474p-874, // 10^-263
    0x1.01f4d0ff10390p-877, // 10^-264
    0x1.9cbae7fe805b3p-881, // 10^-265
    0x1.4a2f1ffecd15cp-884, // 10^-266
    0x1.0825b3323dab0p-887, // 10^-267
    0x1.a6a2b85062ab3p-891, // 10^-268
    0x1.521bc6a6b555cp-894, // 10^-269
    0x1.0e7c9eebc444ap-897, // 10^-270
    0x1.b0c764ac6d3a9p-901, // 10^-271
    0x1.5a391d56bdc87p-904, // 10^-272
    0x1.14fa7ddefe3a0p-907, // 10^-273
    0x1.bb2a62fe638ffp-911, // 10^-274
    0x1.62884f31e93ffp-914, // 10^-275
    0x1.1ba03f5b21000p-917, // 10^-276
    0x1.c5cd322b67fffp-921, // 10^-277
    0x1.6b0a8e891ffffp-924, // 10^-278
    0x1.226ed86db3333p-927, // 10^-279
    0x1.d0b15a491eb84p-931, // 10^-280
    0x1.73c115074bc6ap-934, // 10^-281
    0x1.29674405d6388p-937, // 10^-282
    0x1.dbd86cd6238d9p-941, // 10^-283
    0x1.7cad23de82d7bp-944, // 10^-284
    0x1.308a831868ac9p-947, // 10^-285
    0x1.e74404f3daadbp-951, // 10^-286
    0x1.85d003f6488afp-954, // 10^-287
    0x1.37d99cc506d59p-957, // 10^-288
    0x1.f2f5c7a1a488ep-961, // 10^-289
    0x1.8f2b061aea072p-964, // 10^-290
    0x1.3f559e7bee6c1p-967, // 10^-291
    0x1.feef63f97d79cp-971, // 10^-292
    0x1.98bf832dfdfb0p-974, // 10^-293
    0x1.46ff9c24cb2f3p-977, // 10^-294
    0x1.059949b708f29p-980, // 10^-295
    0x1.a28edc580e50ep-984, // 10^-296
    0x1.4ed8b04671da5p-987, // 10^-297
    0x1.0be08d0527e1dp-990, // 10^-298
    0x1.ac9a7b3b7302fp-994, // 10^-299
    0x1.56e1fc2f8f359p-997, // 10^-300
    0x1.124e63593f5e1p-1000, // 10^-301
    0x1.b6e3d22865634p-1004, // 10^-302
    0x1.5f1ca820511c3p-1007, // 10^-303
    0x1.18e3b9b374169p-1010, // 10^-304
    0x1.c16c5c5253575p-1014, // 10^-305
    0x1.6789e3750f791p-1017, // 10^-306
    0x1.1fa182c40c60dp-1020, // 10^-307
    0x0.730d67819e8d2p-1022, // 10^-308
};
// clang-format on
static_assert(sizeof(kPositivePowers) / sizeof(double) == 309, "10^0..10^308");
static_assert(sizeof(kNegativePowers) / sizeof(double) == 258,
              "10^-51..10^-308");

constexpr bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// The power of ten for a pending exponent of any size.
double PendingPower(std::int64_t n) {
    return PowerOfTen(n > 400 ? 400 : static_cast<int>(n));
}

} // namespace

double PowerOfTen(int n) {
    if (n >= 0)
        return n <= 308 ? kPositivePowers[n] : HUGE_VAL;
    if (n >= -50)
        return 1 / kPositivePowers[-n];
    return n >= -308 ? kNegativePowers[-n - 51] : 0.0;
}

namespace {

// ceil(log10 a) within -308 and 308, for a > 0: the least n whose power of
// ten is at least a, found from the binary exponent by comparisons, so that
// no library logarithm enters the digits.
int CeilLog10(double a) {
    // The binary exponent from the bits: a = f 2^b with 1 <= f < 2 (a
    // subnormal counts as 2^-1023, which only starts the search lower).
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    int b = static_cast<int>(bits >> 52 & 0x7FF) - 1023;
    // floor(b log10 2), exact for |b| < 2^12 by 78913 / 2^18.
    int n = ((b * 78913) >> 18) - 1;
    n = n < -308 ? -308 : n;
    while (n < 308 && PowerOfTen(n) < a)
        ++n;
    return n;
}

} // namespace

namespace {

using Byte = unsigned char;

// Blanks for number scanning are the bytes 1 to 32. A zero byte is neither
// a blank, a sign, a digit, a point nor an exponent letter, so every scan
// stops at it as at the end of the text.
const Byte *SkipBlanks(const Byte *s, const Byte *end) {
    while (s < end && *s >= 1 && *s <= 32)
        ++s;
    return s;
}

// Adds the exponent that follows an "e" or "E" at s, if one does, to z;
// false when the letter has no digits after it or they leave 32 bits.
bool AddExponent(const Byte *&s, const Byte *end, std::int64_t &z) {
    if (!(s < end && (*s == 'e' || *s == 'E')))
        return true;
    s = SkipBlanks(s + 1, end);
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    if (!(s < end && IsDigit(*s)))
        return false;
    std::uint64_t exponent = 0;
    for (; s < end && IsDigit(*s); ++s) {
        exponent = exponent * 10 + (*s - 48);
        if (exponent > UINT32_MAX)
            return false;
    }
    std::int64_t signedExponent = static_cast<std::int64_t>(exponent);
    z += negative ? -signedExponent : signedExponent;
    return true;
}

// v × 10 + code − 48 for one digit, with the character code as a double
// and the operations left to right, each rounded: once v × 10 passes 2^53
// this differs from adding the digit's value in one step.
inline double DigitStep(double v, Byte digit) {
    double code = digit;
    return v * 10 + code - 48;
}

// v times 10^z, with the sign; NullNumber when that is not finite.
double Scaled(double v, std::int64_t z, bool negative) {
    if (z > 0)
        v *= PendingPower(z);
    else if (z < 0)
        v /= PendingPower(-z);
    if (!std::isfinite(v))
        return NullNumber;
    return negative ? -v : v;
}

} // namespace

double ParseNumberByRecurrence(std::string_view text) {
    const Byte *s = reinterpret_cast<const Byte *>(text.data());
    const Byte *end = s + text.size();
    auto digitAt = [end](const Byte *p) { return p < end && IsDigit(*p); };

    s = SkipBlanks(s, end);
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    bool point = s < end && (*s == '.' || *s == ',');
    if (!digitAt(s) && !(point && digitAt(s + 1)))
        return NullNumber;

    double v = 0;
    std::int64_t z = 0; // the decimal exponent still to apply to v
    for (; digitAt(s); ++s) {
        if (*s == '0') {
            ++z;
            continue;
        }
        if (z > 0) {
            v *= PendingPower(z);
            z = 0;
        }
        v = DigitStep(v, *s);
    }
    std::int64_t p = z; // zeros read but not yet folded into v
    if (s < end && (*s == '.' || *s == ',')) {
        for (++s; digitAt(s); ++s) {
            if (*s == '0') {
                ++p;
                continue;
            }
            if (p > 0) {
                v *= PendingPower(p);
                z -= p;
                p = 0;
            }
            v = DigitStep(v, *s);
            --z;
            if (!std::isfinite(v))
                return NullNumber;
        }
    }
    if (!AddExponent(s, end, z))
        return NullNumber;
    return Scaled(v, z, negative);
}

namespace {

// The last digit step of an integer w computes v × 10 + code = w + 48
// before it subtracts 48, and every earlier step stays below that; while
// w + 48 is at most 2^53 all of them are exact.
constexpr std::uint64_t kExactLimit = (std::uint64_t(1) << 53) - 48;

// True when the 8 bytes are all decimal digits.
inline bool EightDigits(std::uint64_t v) {
    return (((v & 0xF0F0F0F0F0F0F0F0ULL) |
             (((v + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ==
            0x3333333333333333ULL);
}

// The value of 8 digit bytes (little-endian load, first digit lowest).
inline std::uint64_t EightDigitValue(std::uint64_t v) {
    v -= 0x3030303030303030ULL;
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
}

// Adds the run of digits at s to w; returns its end.
inline const Byte *Digits(const Byte *s, const Byte *end, std::uint64_t &w,
                          int &count) {
    while (end - s >= 8) {
        std::uint64_t v;
        std::memcpy(&v, s, 8);
        if (!EightDigits(v))
            break;
        w = w * 100000000 + EightDigitValue(v);
        count += 8;
        s += 8;
        if (count > 19)
            return s;
    }
    while (s < end && IsDigit(*s) && count <= 19) {
        w = w * 10 + (*s - '0');
        ++count;
        ++s;
    }
    return s;
}

} // namespace

// While the digits, without the zeros at their end, make an integer w with
// w + 48 at most 2^53, every step of the double recurrence is exact: w is
// the double it builds and only the final scaling rounds. Other texts take
// the recurrence itself.
double ParseNumber(std::string_view text) {
    const Byte *s = reinterpret_cast<const Byte *>(text.data());
    const Byte *end = s + text.size();
    s = SkipBlanks(s, end);
    const Byte *begin = s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    std::uint64_t w = 0;
    int count = 0;
    const Byte *intStart = s;
    s = Digits(s, end, w, count);
    std::int64_t intDigits = s - intStart;
    std::int64_t fracDigits = 0;
    if (count <= 19 && s < end && (*s == '.' || *s == ',')) {
        const Byte *f = s + 1;
        s = Digits(f, end, w, count);
        fracDigits = s - f;
        if (intDigits == 0 && fracDigits == 0)
            return NullNumber;
    } else if (intDigits == 0) {
        return NullNumber;
    }
    auto slow = [&] {
        return ParseNumberByRecurrence(
            std::string_view(reinterpret_cast<const char *>(begin),
                             static_cast<std::size_t>(end - begin)));
    };
    if (count > 19 || w == 0)
        return slow();
    std::int64_t z = -fracDigits;
    while (w % 10 == 0) {
        w /= 10;
        ++z;
    }
    if (w > kExactLimit)
        return slow();
    if (!AddExponent(s, end, z))
        return NullNumber;
    return Scaled(static_cast<double>(w), z, negative);
}

namespace {
constexpr char kDigitPairs[] = "0001020304050607080910111213141516171819"
                               "2021222324252627282930313233343536373839"
                               "4041424344454647484950515253545556575859"
                               "6061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

inline void PutPair(char *d, int n) {
    d[0] = kDigitPairs[2 * n];
    d[1] = kDigitPairs[2 * n + 1];
}
} // namespace

void AppendNumber(std::string &out, double x) {
    if (x < -1e307)
        return;
    if (!std::isfinite(x)) {
        out += '?';
        return;
    }
    if (x == 0) {
        out += '0';
        return;
    }
    double a = std::fabs(x);
    bool exponentForm = a <= 1e-15 || a >= 1e15;

    int e = CeilLog10(a);
    double m = a / PowerOfTen(e);
    if (m >= 10) {
        m /= 10;
        ++e;
    }
    if (m < 1) {
        m *= 10;
        --e;
    }

    // Fifteen digits cut from m in double arithmetic, as 5 + 4 + 4 + 2.
    char d[16];
    double y = m * 10000;
    int t = static_cast<int>(y);
    t = t > 99999 ? 99999 : t;
    double r = y - t;
    d[0] = static_cast<char>('0' + t / 10000);
    PutPair(d + 1, t / 100 % 100);
    PutPair(d + 3, t % 100);
    for (int at : {5, 9}) {
        r *= 10000;
        int u = static_cast<int>(r);
        u = u > 9999 ? 9999 : u;
        r -= u;
        PutPair(d + at, u / 100);
        PutPair(d + at + 2, u % 100);
    }
    r *= 100;
    int u = static_cast<int>(r);
    u = u > 99 ? 99 : u;
    r -= u;
    PutPair(d + 13, u);
    int len = 15;
    if (r >= 0.5) {
        while (len > 0 && d[len - 1] == '9')
            --len;
        if (len > 0) {
            ++d[len - 1];
        } else {
            d[0] = '1';
            len = 1;
            ++e;
        }
    }
    while (len > 1 && d[len - 1] == '0')
        --len;

    char buffer[340];
    char *o = buffer;
    if (x < 0)
        *o++ = '-';
    auto digits = [&](int from, int to) {
        std::memcpy(o, d + from, static_cast<std::size_t>(to - from));
        o += to - from;
    };
    if (exponentForm) {
        digits(0, 1);
        if (len > 1) {
            *o++ = '.';
            digits(1, len);
        }
        *o++ = 'e';
        char b[8];
        int n = 0;
        unsigned magnitude = static_cast<unsigned>(e < 0 ? -e : e);
        do
            b[n++] = static_cast<char>('0' + magnitude % 10);
        while ((magnitude /= 10) != 0);
        if (e < 0)
            *o++ = '-';
        while (n > 0)
            *o++ = b[--n];
    } else if (e >= 0 && len > e + 1) {
        digits(0, e + 1);
        *o++ = '.';
        digits(e + 1, len);
    } else if (e >= 0) {
        digits(0, len);
        std::memset(o, '0', static_cast<std::size_t>(e + 1 - len));
        o += e + 1 - len;
    } else {
        *o++ = '0';
        *o++ = '.';
        std::memset(o, '0', static_cast<std::size_t>(-e - 1));
        o += -e - 1;
        digits(0, len);
    }
    out.append(buffer, static_cast<std::size_t>(o - buffer));
}

std::string FormatNumber(double x) {
    std::string text;
    AppendNumber(text, x);
    return text;
}

} // namespace egsa
