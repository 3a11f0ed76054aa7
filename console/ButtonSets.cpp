// The button-set table, written once as text and turned into records on
// first use. A row names its sets, then its buttons separated by ';':
//   place:icon Condition(argument)>Action(argument) text/disabled text
// An argument is 0 where none is written. Groups that recur are written as
// [U] (move, stop, attack, patrol, hold), [V] ([U] without attack), [W]
// ([U] for burrowing units), [Q] (burrow, unburrow), [X] (land as the row's
// type, lift off), [T] (cancel training), [R] (cancel research) and [G]
// (cancel upgrade). Sets that name one row share its button array.
#include "console/ButtonSets.h"

#include "console/ButtonActions.h"
#include "console/ButtonConditions.h"
#include "host/HostAssert.h"
#include "match/ReplayControls.h"
#include "state/MatchShared.h"

#include <charconv>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns a compact text description of the command card into button records and hands them out by
// set number. ButtonSetOf checks the number and asks ButtonSetTable, which runs BuildTable once.
// BuildTable cuts the text into rows, reads the set numbers before the bar and passes the rest to
// ParseButtons; that expands the bracketed groups by calling itself and leaves single buttons to
// ParseButton, which finds both functions by name. The finished sets hold plain pointers into the
// stored rows, so rows and sets live together for the whole run. The two replay sets point at
// fixed arrays instead.
const char kButtonSetRows[] = R"(
0, 10, 20, 32 | [U]; 7:237 CanUseTech(0)>SpendHitPoints 334/346
1 | [U]; 7:252 AnyCanCloakTech(10)>Cloak(10) 344/355; 7:253 AllCanDecloakTech(10)>Decloak 345; 8:240 CanUseTech(1)>CastSpell(1) 335/347; 9:311 OwnerHasArmed108>Target126 685/761
2 | [U]; 7:243 AnyCanUseTech(3)>CastSpell(3) 336/348
3, 15, 17, 27, 39, 40, 44, 47, 48, 55, 56, 58, 62, 65, 66, 68, 70, 74, 75, 76, 77, 78, 80, 84, 88, 89, 90, 93, 94, 95, 96 | [U]
5, 23, 25, 30 | 1:228 NoType25Or30>Move 664; 2:229 Always>Stop 665; 3:230 CanAttack>Attack 666; 4:254 NoType25Or30>Patrol 667; 5:255 NoType25Or30>HoldPosition 668; 7:245 TechNoType25Or30(5)>Command26(5) 338/349; 7:246 TechAndType25Or30(5)>Command25 339
7 | 1:228 NotAllOrder33>Move 664; 2:229 NotAllOrder33>Stop 665; 3:230 NotAllOrder33>Attack 666; 4:232 NotAllOrder33>Target34 677; 5:231 NotCarryingNotAll33>Gather 675; 6:233 CarryingNotAll33>ReturnCargo 676; 7:234 Menu239>SetModeButtonSet(239) 678; 8:235 Menu242>SetModeButtonSet(242) 679; 9:236 AllOrder33>Stop 700
8, 21 | [U]; 7:252 AnyCanCloakTech(9)>Cloak(9) 344/354; 7:253 AllCanDecloakTech(9)>Decloak 345
9, 22 | [U]; 7:247 CanUseTech(6)>CastSpell(6) 340/350; 8:241 CanUseTech(2)>CastSpell(2) 341/351; 9:242 CanUseTech(7)>CastSpell(7) 342/352
11, 42, 57, 69 | [U]; 8:309 HasTransportSpace>Load 683; 9:312 AnyLoaded>UnloadAll 684
12, 28, 29, 102 | [U]; 7:251 CanUseTech(8)>CastSpell(8) 343/353
16, 99, 100 | [U]; 7:252 AnyCanCloakTech(10)>Cloak(10) 344/355; 7:253 AllCanDecloakTech(10)>Decloak 345; 8:240 CanUseTech(1)>CastSpell(1) 335/347
19 | [U]; 7:243 CanUseTech(3)>CastSpell(3) 336/348
34 | [V]; 7:365 CanUseTech(34)>Target177(34) 1247; 8:367 CanUseTech(24)>CastSpell(24) 1248/1250; 9:373 CanUseTech(30)>CastSpell(30) 1249/1251
35 | 1:41 CanMake(41)>Morph(41) 578; 2:37 CanMake(37)>Morph(37) 575/738; 3:42 CanMake(42)>Morph(42) 579; 4:38 CanMake(38)>Morph(38) 576/739; 5:43 CanMake(43)>Morph(43) 580/741; 6:47 CanMake(47)>Morph(47) 584/745; 7:45 CanMake(45)>Morph(45) 582/743; 8:39 CanMake(39)>Morph(39) 577/740; 9:46 CanMake(46)>Morph(46) 583/744
36, 59, 97 | 9:236 Always>CancelSelected 695
37, 53, 54, 247 | [W]; [Q]
38 | [W]; 7:103 CanUseTech32(103)>Morph(103) 1289/1298; [Q]
41 | 1:228 NoneBurrowed>Move 664; 2:229 NoneBurrowed>Stop 665; 3:230 UnburrowedCanAttack>Attack 666; 5:231 UnburrowedNotCarrying>Gather 675; 6:233 UnburrowedCarrying>ReturnCargo 676; 7:257 Menu238>SetModeButtonSet(238) 680; 8:258 Menu241>SetModeButtonSet(241) 681; [Q]
43 | [U]; 7:44 CanMake(44)>Morph(44) 581/742; 8:62 CanMake(62)>Morph(62) 1288/1297
45, 49 | [U]; 6:313 CanUseTech(12)>CastSpell(12) 374; 7:271 CanUseTech(18)>CastSpell(18) 377/386; 8:40 CanUseTech(13)>CastSpell(13) 375/384; 9:267 CanUseTech(17)>CastSpell(17) 381/389
46, 52 | 1:228 NoneBurrowed>Move 664; 2:229 NoneBurrowed>Stop 665; 4:254 NoneBurrowed>Patrol 667; 5:255 NoneBurrowed>HoldPosition 668; 6:302 CanUseTech(16)>CastSpell(16) 379/388; 7:270 CanUseTech(14)>CastSpell(14) 376/385; 8:265 CanUseTech(15)>CastSpell(15) 378/387; [Q]
50 | 1:228 NoneBurrowed>Move 664; 2:229 NoneBurrowed>Stop 665; 3:230 UnburrowedCanAttack>Attack50 666; 4:254 NoneBurrowed>Patrol 667; 5:255 NoneBurrowed>HoldPosition 668; [Q]
51 | [U]; 6:302 CanUseTech(16)>CastSpell(16) 380; 7:252 AnyCanCloak(10)>Cloak(10) 344; 7:253 AllCanDecloak(10)>Decloak(10) 345; 8:267 CanUseTech(17)>CastSpell(17) 381; 9:275 CanUseTech(19)>CastSpell(19) 400
60, 98 | [U]; 7:369 CanUseTech(25)>CastSpell(25) 1265/1269
61 | [U]; 9:68 TechRefused(28)>Stop(28) 1264/1271; 9:63 Tech28Group(63)>Command5A(63) 1264/1272
63 | [V]; 7:372 CanUseTech(29)>CastSpell(29) 1267/1273; 8:371 CanUseTech(27)>CastSpell(27) 1266/1270; 9:381 CanUseTech(31)>CastSpell(31) 1268/1274
64 | 1:228 Always>Move 664; 2:229 Always>Stop 665; 3:230 CanAttack>Attack 666; 5:231 AnyNotCarrying>Gather 675; 6:233 AnyCarrying>ReturnCargo 676; 7:272 Menu240>SetModeButtonSet(240) 678; 8:273 Menu243>SetModeButtonSet(243) 679
67 | [V]; 7:275 CanUseTech(19)>CastSpell(19) 400/405; 8:277 CanUseTech(20)>CastSpell(20) 401/406; 9:68 TechRefused(23)>Stop(23) 404/409; 9:68 Tech23Group(68)>Command2A(68) 404/410
71, 86 | [U]; 7:280 CanUseTech(21)>CastSpell(21) 402/407; 8:278 CanUseTech(22)>CastSpell(22) 403/408
72, 82 | 1:228 Always>MoveHangar 664; 2:229 Always>Command1B 665; 3:230 HangarReady72>Attack72 666/759; 4:254 Always>Patrol 667; 5:255 Always>HoldPosition 668; 7:73 SameTypeCanMake(73)>BuildHangarUnit(73) 607; [T]
79, 87 | [U]; 7:275 CanUseTech(19)>CastSpell(19) 400/405; 8:277 CanUseTech(20)>CastSpell(20) 401/406
81, 83 | 1:228 Always>MoveHangar 664; 2:229 Always>Command1C 665; 3:230 HangarReady81>Attack81 666/760; 4:254 Always>Patrol 667; 5:255 Always>HoldPosition 668; 7:85 SameTypeCanMake(85)>BuildHangarUnit(85) 609; [T]
103 | 1:228 NoneBurrowed>Move 664; 2:229 SameBurrowState>Stop 665; 3:230 CanUnburrow(11)>Attack 666; 4:254 NoneBurrowed>Patrol 667; 5:255 NoneBurrowed>HoldPosition 668; [Q]
104 | [U]; 7:252 AnyCanCloak(10)>Cloak(10) 344; 7:253 AllCanDecloak(10)>Decloak(10) 345; 8:240 CanUseTech(1)>CastSpell(1) 335/347; 9:302 CanUseTech(16)>CastSpell(16) 380
106 | 1:228 Lifted>Move 664; 1:7 CanMake(7)>Train(7) 592; 2:229 Lifted>Stop 665; 6:286 CanSetRally>SetRally 672; 7:107 CanMake(107)>Build36(107) 658/708; 8:108 CanMake(108)>Build36(108) 659/709; [X]; [T]; 9:236 AddonUnderway>CancelAddon 694
107 | 1:250 CanUseTech(4)>CastSpell(4) 337
108 | 1:14 SingleCanMake(14)>Train(14) 597; [T]
111 | 1:228 Lifted>Move 664; 1:0 CanMake(0)>Train(0) 586; 2:229 Lifted>Stop 665; 2:32 CanMake(32)>Train(32) 588/702; 3:1 CanMake(1)>Train(1) 587/701; 4:34 CanMake(34)>Train(34) 1290/1294; 6:286 CanSetRally>SetRally 672; [X]; [T]; 9:236 AddonUnderway>CancelAddon 694
112 | 1:238 CanUpgrade(16)>Upgrade(16) 472; 2:237 CanResearch(0)>Research(0) 324; 4:366 CanResearch(24)>Research(24) 1245; 5:373 CanResearch(30)>Research(30) 1246; 6:384 CanUpgrade(51)>Upgrade(51) 1281; [R]; [G]
113 | 1:228 Lifted>Move 664; 1:2 CanMake(2)>Train(2) 589; 2:229 Lifted>Stop 665; 2:5 CanMake(5)>Train(5) 591/704; 3:3 CanMake(3)>Train(3) 590/703; 6:286 CanSetRally>SetRally 672; 7:120 CanMake(120)>Build36(120) 663; [X]; [T]; [G]; 9:236 AddonUnderway>CancelAddon 694
114 | 1:228 Lifted>Move 664; 1:8 CanMake(8)>Train(8) 593; 2:229 Lifted>Stop 665; 2:11 CanMake(11)>Train(11) 595/706; 3:9 CanMake(9)>Train(9) 594/705; 4:12 CanMake(12)>Train(12) 596/707; 5:58 CanMake(58)>Train(58) 1291/1295; 6:286 CanSetRally>SetRally 672; 7:115 CanMake(115)>Build36(115) 660; [X]; [T]; 9:236 AddonUnderway>CancelAddon 694
115 | 1:252 CanResearch(9)>Research(9) 332; 2:284 CanUpgrade(22)>Upgrade(22) 478; [R]; [G]
116 | 1:228 Lifted>Move 664; 1:241 CanResearch(2)>Research(2) 326; 2:229 Lifted>Stop 665; 2:242 CanResearch(7)>Research(7) 330; 3:248 CanUpgrade(19)>Upgrade(19) 475; 7:117 CanMake(117)>Build36(117) 661; 8:118 CanMake(118)>Build36(118) 662; [X]; [R]; 9:236 AddonUnderway>CancelAddon 694; [G]
117 | 1:240 CanResearch(1)>Research(1) 325; 2:252 CanResearch(10)>Research(10) 333; 4:249 CanUpgrade(20)>Upgrade(20) 476; 5:256 CanUpgrade(21)>Upgrade(21) 477; [R]; [G]
118 | 1:251 CanResearch(8)>Research(8) 331; 2:285 CanUpgrade(23)>Upgrade(23) 479; [R]; [G]
120 | 1:287 CanUpgrade(17)>Upgrade(17) 473; 2:243 CanResearch(3)>Research(3) 327; 3:245 CanResearch(5)>Research(5) 328; 4:380 CanUpgrade(54)>Upgrade(54) 1282/1287; [R]; [G]
122 | 1:228 Lifted>Move 664; 1:288 CanUpgrade(7)>Upgrade(7) 463/504; 2:229 Lifted>Stop 665; 2:292 CanUpgrade(0)>Upgrade(0) 456/501; [X]; [G]
123 | 1:289 CanUpgrade(8)>Upgrade(8) 464/507; 2:290 CanUpgrade(9)>Upgrade(9) 465/513; 4:293 CanUpgrade(1)>Upgrade(1) 457/510; 5:291 CanUpgrade(2)>Upgrade(2) 458/516; [G]
124, 144, 146, 162 | 2:229 AnyArmedActive>Stop 665; 3:230 AnyArmedActive>AttackStatic 666
125 | 8:309 HasTransportSpace>Load 683; 9:312 AnyLoaded>UnloadAll 684
130 | 1:228 Lifted>Move 664; 1:50 CanMake(50)>Train(50) 585; 2:229 Lifted>Stop 665; 6:286 CanSetRally>SetRally 672; [X]; [T]
131 | 1:35 Always>SelectLarvae 674; 2:286 CanSetRally>SetRally 672; 3:259 CanResearch(11)>Research(11) 364; 7:132 CanMake(132)>MorphBuilding(132) 624/746; [R]
132 | 1:35 Always>SelectLarvae 674; 2:286 CanSetRally>SetRally 672; 3:259 CanResearch(11)>Research(11) 364; 4:261 CanUpgrade(24)>Upgrade(24) 480; 5:262 CanUpgrade(25)>Upgrade(25) 481; 6:296 CanUpgrade(26)>Upgrade(26) 482; 7:133 CanMake(133)>MorphBuilding(133) 625/747; [R]; [G]
133 | 1:35 Always>SelectLarvae 674; 2:286 CanSetRally>SetRally 672; 3:259 CanResearch(11)>Research(11) 364; 4:261 CanUpgrade(24)>Upgrade(24) 480; 5:262 CanUpgrade(25)>Upgrade(25) 481; 6:296 CanUpgrade(26)>Upgrade(26) 482; [R]; [G]
134 | 1:134 NoLinkedUnit(134)>PlaceLinked(134) 629
135 | 1:266 CanUpgrade(29)>Upgrade(29) 485; 2:268 CanUpgrade(30)>Upgrade(30) 486; 4:103 CanResearch(32)>Research(32) 1253/1254; [G]; [R]
136 | 1:265 CanResearch(15)>Research(15) 369; 2:302 CanResearch(16)>Research(16) 371; 3:295 CanUpgrade(32)>Upgrade(32) 488; [R]; [G]
137 | 1:301 CanUpgrade(12)>Upgrade(12) 468/528; 2:298 CanUpgrade(4)>Upgrade(4) 460/531; [G]
138 | 1:40 CanResearch(13)>Research(13) 366; 2:267 CanResearch(17)>Research(17) 370; 3:294 CanUpgrade(31)>Upgrade(31) 487; [R]; [G]
139 | 1:299 CanUpgrade(10)>Upgrade(10) 466/519; 2:300 CanUpgrade(11)>Upgrade(11) 467/522; 3:297 CanUpgrade(3)>Upgrade(3) 459/525; [G]
140 | 1:378 CanUpgrade(53)>Upgrade(53) 1283; 2:379 CanUpgrade(52)>Upgrade(52) 1284; [G]
141 | 1:301 CanUpgrade(12)>Upgrade(12) 468/528; 2:298 CanUpgrade(4)>Upgrade(4) 460/531; 7:137 CanMake(137)>MorphBuilding(137) 626/751; [G]
142 | 1:263 CanUpgrade(27)>Upgrade(27) 483; 2:264 CanUpgrade(28)>Upgrade(28) 484/534; [G]
143 | 7:144 CanMake(144)>MorphBuilding(144) 627/757; 8:146 CanMake(146)>MorphBuilding(146) 628/758
154 | 1:64 CanMake(64)>Train(64) 599; 6:286 CanSetRally>SetRally 672; [T]
155 | 1:69 CanMake(69)>Train(69) 603; 2:83 CanMake(83)>Train(83) 608/723; 3:84 CanMake(84)>Train(84) 598/724; 6:286 CanSetRally>SetRally 672; [T]
159 | 1:276 CanUpgrade(39)>Upgrade(39) 495; 2:317 CanUpgrade(38)>Upgrade(38) 494; [G]
160 | 1:65 CanMake(65)>Train(65) 600; 2:66 CanMake(66)>Train(66) 601/719; 3:67 CanMake(67)>Train(67) 602/720; 4:61 CanMake(61)>Train(61) 1293/1296; 6:286 CanSetRally>SetRally 672; [T]
163 | 1:307 CanUpgrade(34)>Upgrade(34) 490; [G]
164 | 1:306 CanUpgrade(14)>Upgrade(14) 470/538; 2:304 CanUpgrade(6)>Upgrade(6) 462/544; 3:281 CanUpgrade(33)>Upgrade(33) 489; [G]
165 | 1:275 CanResearch(19)>Research(19) 395; 2:277 CanResearch(20)>Research(20) 396; 3:318 CanUpgrade(40)>Upgrade(40) 496; 4:371 CanResearch(27)>Research(27) 1261; 5:381 CanResearch(31)>Research(31) 1263; 6:385 CanUpgrade(49)>Upgrade(49) 1286; [R]; [G]
166 | 1:305 CanUpgrade(13)>Upgrade(13) 469/535; 2:303 CanUpgrade(5)>Upgrade(5) 461/541; 3:310 CanUpgrade(15)>Upgrade(15) 471/547; [G]
167 | 1:70 CanMake(70)>Train(70) 604; 2:72 CanMake(72)>Train(72) 606/722; 3:71 CanMake(71)>Train(71) 605/721; 4:60 CanMake(60)>Train(60) 1292; 6:286 CanSetRally>SetRally 672; [T]
169 | 1:319 CanUpgrade(41)>Upgrade(41) 497; 2:320 CanUpgrade(42)>Upgrade(42) 498; 3:321 CanUpgrade(43)>Upgrade(43) 499; 4:368 CanResearch(25)>Research(25) 1260; 5:383 CanUpgrade(47)>Upgrade(47) 1285; [G]; [R]
170 | 1:280 CanResearch(21)>Research(21) 397; 2:278 CanResearch(22)>Research(22) 398; 3:322 CanUpgrade(44)>Upgrade(44) 500; [R]; [G]
171 | 1:314 CanUpgrade(35)>Upgrade(35) 491; 2:315 CanUpgrade(36)>Upgrade(36) 492; 3:316 CanUpgrade(37)>Upgrade(37) 493; [G]
172 | 1:308 NotDisabled>Target67 673
197, 198, 199 | 1:283 Always>PlaceOwnType 686
229 | 9:236 Always>EndTargeting 688
230 | 9:236 Always>EndPlacement 688
231 | 9:236 Incomplete>CancelConstruction 689
232 | 6:286 CanSetRally>SetRally 672; 9:236 Incomplete>CancelConstruction 689
233 | 9:236 Incomplete>CancelConstruction 696
234 | 2:286 CanSetRally>SetRally 672; 9:236 Incomplete>CancelConstruction 696
235 | 9:236 Incomplete>None 697
236 | 1:35 Type131To133>SelectLarvae 674; 2:286 RallyType131To133>SetRally 672; 9:236 Incomplete>CancelConstruction 698
237 | 9:236 Always>Command2E 699
238 | 1:131 CanMake(131)>Build25(131) 613; 2:143 CanMake(143)>Build25(143) 614; 3:149 CanMake(149)>Build25(149) 615; 4:142 CanMake(142)>Build25(142) 616/756; 5:139 CanMake(139)>Build25(139) 617/753; 7:135 CanMake(135)>Build25(135) 618/749; 9:236 Always>SetModeButtonSet(228) 688
239 | 1:106 CanMake(106)>Build30(106) 646; 2:109 CanMake(109)>Build30(109) 647; 3:110 CanMake(110)>Build30(110) 648; 4:111 CanMake(111)>Build30(111) 649/710; 5:122 CanMake(122)>Build30(122) 650/715; 6:124 CanMake(124)>Build30(124) 651/717; 7:112 CanMake(112)>Build30(112) 652/711; 8:125 CanMake(125)>Build30(125) 653/718; 9:236 Always>SetModeButtonSet(228) 688
240 | 1:154 CanMake(154)>Build31(154) 630; 2:156 CanMake(156)>Build31(156) 631; 3:157 CanMake(157)>Build31(157) 632; 4:160 CanMake(160)>Build31(160) 633/725; 5:166 CanMake(166)>Build31(166) 634/726; 6:162 CanMake(162)>Build31(162) 635/727; 7:164 CanMake(164)>Build31(164) 636/729; 8:172 CanMake(172)>Build31(172) 637/728; 9:236 Always>SetModeButtonSet(228) 688
241 | 1:141 CanMake(141)>Build25(141) 620/750; 2:138 CanMake(138)>Build25(138) 621/752; 3:134 CanMake(134)>Build25(134) 619/748; 4:140 CanMake(140)>Build25(140) 622/754; 5:136 CanMake(136)>Build25(136) 623/755; 9:236 Always>SetModeButtonSet(228) 688
242 | 1:113 CanMake(113)>Build30(113) 654/712; 2:114 CanMake(114)>Build30(114) 655/713; 3:116 CanMake(116)>Build30(116) 656/714; 4:123 CanMake(123)>Build30(123) 657/716; 9:236 Always>SetModeButtonSet(228) 688
243 | 1:155 CanMake(155)>Build31(155) 638/730; 2:167 CanMake(167)>Build31(167) 642/731; 3:163 CanMake(163)>Build31(163) 640/732; 4:171 CanMake(171)>Build31(171) 645/734; 5:169 CanMake(169)>Build31(169) 643/735; 6:165 CanMake(165)>Build31(165) 641/736; 7:159 CanMake(159)>Build31(159) 639/733; 8:170 CanMake(170)>Build31(170) 644/737; 9:236 Always>SetModeButtonSet(228) 688
244 | 1:228 MixedCanMove>Move 664; 2:229 MixedCanStop>Stop 665; 3:230 CanAttack>Attack 666; 4:254 MixedCanMove>Patrol 667; 5:255 MixedCanMove>HoldPosition 668
245 | 1:228 Always>Move 664; 2:229 Always>Stop 665; 3:230 CanAttack>Attack 666; 5:231 AnyNotCarrying>Gather 675; 6:233 AnyCarrying>ReturnCargo 676
246 | [U]; 7:252 AnyCanCloak>Cloak(0) 344; 7:253 AllCanDecloak>Decloak 345
)";

// Group texts follow the same syntax as the rows, since ParseButtons reads both. This one fills
// places 1 to 5, which leaves 6 to 9 for a row's own buttons.
constexpr std::string_view kGroupU =
    "1:228 Always>Move 664; 2:229 Always>Stop 665; 3:230 CanAttack>Attack 666; "
    "4:254 Always>Patrol 667; 5:255 Always>HoldPosition 668";
// Place 3 is simply left open here; nothing moves up, because every button carries its own place
// number.
constexpr std::string_view kGroupV =
    "1:228 Always>Move 664; 2:229 Always>Stop 665; 4:254 Always>Patrol 667; 5:255 Always>HoldPosition 668";
// One burrowed unit in the selection hides all five buttons: four through NoneBurrowed, the attack
// through the same test inside UnburrowedCanAttack.
constexpr std::string_view kGroupW =
    "1:228 NoneBurrowed>Move 664; 2:229 NoneBurrowed>Stop 665; 3:230 UnburrowedCanAttack>Attack 666; "
    "4:254 NoneBurrowed>Patrol 667; 5:255 NoneBurrowed>HoldPosition 668";
// Both buttons sit at place 9 and never show together: whatever makes CanBurrow nonzero, a
// burrowing unit above ground or one without the tech, makes CanUnburrow 0. A mixed selection
// therefore offers burrow first, and unburrow once all are down.
constexpr std::string_view kGroupQ =
    "9:259 CanBurrow(11)>Burrow(11) 372/382; 9:260 CanUnburrow(11)>Unburrow 373";
// Shown while the current queue slot holds an id below 106. The 254 is not read by the condition;
// it goes to the action as its argument.
constexpr std::string_view kGroupT = "9:236 QueueHasUnit>CancelTrain(254) 693";
// Shares place 9 with [T] and [G]. Its condition compares the research byte with 44, so research
// on tech 0 can be cancelled too.
constexpr std::string_view kGroupR = "9:236 Researching>CancelResearch 692";
// Reads the upgrade byte, with 61 for idle. Rows whose building offers both techs and upgrades
// list [R] and [G] side by side, and each watches its own byte.
constexpr std::string_view kGroupG = "9:236 Upgrading>CancelUpgrade 691";

// The replay controls: the playback's own pause, slower and faster, which
// hide themselves unless a replay plays for the viewer whose commands count.
int32_t ReplayPauseShown(uint16_t, uint8_t, const CUnit*) {
    // The answer is passed on unchanged, so it has to follow the conditions' sign rule: 0 hidden,
    // above 0 usable, below 0 greyed. The wrapper only drops the three arguments a condition must
    // accept.
    return ReplayPauseButtonState();
}
int32_t ReplaySlowerShown(uint16_t, uint8_t, const CUnit*) {
    return ReplaySlowerButtonState();
}
int32_t ReplayFasterShown(uint16_t, uint8_t, const CUnit*) {
    return ReplayFasterButtonState();
}
void ReplayPause(uint16_t, uint8_t) {
    // The button's argument and the queued flag mean nothing to the playback and are dropped; the
    // wrapper exists to fit the signature of an action.
    ReplayPausePressed();
}
void ReplaySlower(uint16_t, uint8_t) {
    ReplaySlowerPressed();
}
void ReplayFaster(uint16_t, uint8_t) {
    ReplayFasterPressed();
}
// Written out as records because these conditions are local to this file and not in the list
// ButtonConditionNamed searches, so a text row could not name them. BuildTable gives the count as
// a plain 3, which must change with the number of entries.
const ButtonRecord kReplayPaused[] = {
    {7, 386, ReplayPauseShown, ReplayPause, 0, 0, 1542, 0},
    {8, 389, ReplaySlowerShown, ReplaySlower, 0, 0, 1544, 0},
    {9, 388, ReplayFasterShown, ReplayFaster, 0, 0, 1541, 0},
};
// Differs from the paused set in the first button alone, which has icon 387 and text 1543 where
// the other has 386 and 1542. A change to the slower or faster button has to be made in both
// arrays.
const ButtonRecord kReplayRunning[] = {
    {7, 387, ReplayPauseShown, ReplayPause, 0, 0, 1543, 0},
    {8, 389, ReplaySlowerShown, ReplaySlower, 0, 0, 1544, 0},
    {9, 388, ReplayFasterShown, ReplayFaster, 0, 0, 1541, 0},
};

// Strips spaces only, not tabs or line ends. The result is a view into the same characters, so it
// lasts no longer than the text it came from; a text of spaces alone comes back empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Accepts nothing but a complete decimal number: a stray letter, a space left inside or an empty
// text trips the assertion, which is how most typing slips in the table come to light.
uint16_t Number(std::string_view s) {
    // Read in 32 bits so that a number too large for a record field, such as 70000, is still seen
    // as such by the check and not cut down to 4464 first.
    uint32_t value = 0;
    // Marked as possibly unused because only the assertion reads these two, and it may expand to
    // nothing.
    [[maybe_unused]] const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    KAVEL_ASSERT(error == std::errc() && end == s.data() + s.size() && value <= 0xFFFF && "a bad number");
    return uint16_t(value);
}

// "Name(argument)" or "Name".
std::string_view NameAndArgument(std::string_view s, uint16_t& argument) {
    // Set before the search, so that a name without parentheses leaves 0 and not whatever the
    // caller had there.
    argument = 0;
    const size_t open = s.find('(');
    if (open == std::string_view::npos)
        return s;
    // Takes what lies between the parentheses and relies on the closing one being the last
    // character. For "Cloak(10)" the opening one is at 5 and the size is 9, so 9 - 5 - 2 = 2
    // characters are read: "10".
    argument = Number(s.substr(open + 1, s.size() - open - 2));
    return s.substr(0, open);
}

// Cuts one button at its separators. "7:252 AnyCanCloakTech(10)>Cloak(10) 344/355" gives place 7,
// icon 252, argument 10 for both functions, text 344 and disabled text 355. The item must come
// trimmed, since the first space found is taken as the end of the icon.
ButtonRecord ParseButton(std::string_view text) {
    ButtonRecord b;
    const size_t colon = text.find(':'), space = text.find(' '), arrow = text.find('>');
    // Searched from the arrow on, because the first space of the item lies before the condition.
    // It also means that no space may stand between the arrow and the action's name.
    const size_t space2 = text.find(' ', arrow);
    b.position = Number(text.substr(0, colon));
    b.icon = Number(text.substr(colon + 1, space - colon - 1));
    const std::string_view condition =
        NameAndArgument(text.substr(space + 1, arrow - space - 1), b.conditionArgument);
    const std::string_view action =
        NameAndArgument(text.substr(arrow + 1, space2 - arrow - 1), b.actionArgument);
    // The names are resolved to functions here, while the table is built, so showing or pressing a
    // button later needs no text search.
    b.condition = ButtonConditionNamed(condition);
    b.action = ButtonActionNamed(action);
    // A misspelled name stops at the first use of the table, whichever set was asked for, and not
    // when that button is pressed.
    KAVEL_ASSERT(b.condition && b.action && "a button names an unknown function");
    const std::string_view texts = text.substr(space2 + 1);
    const size_t slash = texts.find('/');
    b.text = Number(texts.substr(0, slash));
    // Without a slash the disabled text keeps the value a new ButtonRecord starts with. The
    // enabled text needs no such case, as substr up to npos takes the whole rest.
    if (slash != std::string_view::npos)
        b.disabledText = Number(texts.substr(slash + 1));
    return b;
}

// Appends to `out` and never clears it, so a group's buttons land exactly where its tag stands in
// the row. The group texts contain no tags themselves, so the recursion goes one level deep.
// `firstSet` is only passed along until [X] needs it.
void ParseButtons(std::string_view list, uint16_t firstSet, std::vector<ButtonRecord>& out) {
    while (!list.empty()) {
        // For the last item find gives npos: substr then takes everything left, and the list
        // becomes empty, which ends the loop.
        const size_t end = list.find(';');
        const std::string_view item = Trim(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        // A tag must be the whole item. An unknown one falls through to ParseButton, where Number
        // asserts on it. [X] is put together on the spot, as Land needs the row's own type: row
        // 106 yields Land(106). The temporary string may go afterwards, because records keep
        // numbers and function pointers but no views of the text.
        if (item == "[U]")
            ParseButtons(kGroupU, firstSet, out);
        else if (item == "[V]")
            ParseButtons(kGroupV, firstSet, out);
        else if (item == "[W]")
            ParseButtons(kGroupW, firstSet, out);
        else if (item == "[Q]")
            ParseButtons(kGroupQ, firstSet, out);
        else if (item == "[T]")
            ParseButtons(kGroupT, firstSet, out);
        else if (item == "[R]")
            ParseButtons(kGroupR, firstSet, out);
        else if (item == "[G]")
            ParseButtons(kGroupG, firstSet, out);
        else if (item == "[X]")
            ParseButtons("9:283 SingleLifted>Land(" + std::to_string(firstSet) +
                             ") 670; 9:282 CanLiftOff>LiftOff 671",
                         firstSet, out);
        else if (!item.empty())
            out.push_back(ParseButton(item));
    }
}

// Keeps the sets together with the arrays they point into. A copy would have sets that still point
// into the rows of the original, so the table is handed on by reference once it is built.
struct BuiltTable {
    // A set number that no row mentions keeps this default value.
    std::array<TBUTTONSET, kButtonSetCount> sets{};
    // A deque does not move its existing elements when it grows at the end, so the reference taken
    // for one row stays good while later rows are added.
    std::deque<std::vector<ButtonRecord>> rows; // stable addresses
};

// Runs over the text once, one line for each row of buttons, then puts in the replay sets and the
// shared-set links, which the text has no notation for.
BuiltTable BuildTable() {
    BuiltTable t;
    std::string_view text = kButtonSetRows;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t bar = line.find('|');
        // Skips lines without a bar. The raw string opens with a line break, so its first line is
        // empty and is dropped here.
        if (bar == std::string_view::npos)
            continue;
        std::vector<uint16_t> sets;
        std::string_view numbers = line.substr(0, bar);
        // Reads the numbers up to the bar: "8, 21 " gives 8 and 21. The test trims first because
        // the space before the bar would otherwise count as one more number.
        while (!Trim(numbers).empty()) {
            const size_t comma = numbers.find(',');
            sets.push_back(Number(Trim(numbers.substr(0, comma))));
            numbers = comma == std::string_view::npos ? std::string_view() : numbers.substr(comma + 1);
        }
        std::vector<ButtonRecord>& row = t.rows.emplace_back();
        // front() needs at least one set number before the bar. With several sets only the first
        // reaches [X]; the rows that use [X] name one set each.
        ParseButtons(line.substr(bar + 1), sets.front(), row);
        // The address and count are taken only now, since adding a button may move the array. Row
        // "8, 21" has five buttons from [U] and two of its own, so both sets get the same pointer
        // and a count of 7. The index is not checked, so set numbers in the text must stay below
        // kButtonSetCount, and a set named twice keeps the later row.
        for (uint16_t s : sets)
            t.sets[s] = {uint16_t(row.size()), row.data(), kNoSharedSet};
    }
    // Done after the rows, so these two entries replace anything the text may have put there. The
    // arrays are static, so they need no place in `rows`.
    t.sets[kSetReplayPaused] = {3, kReplayPaused, kNoSharedSet};
    t.sets[kSetReplayRunning] = {3, kReplayRunning, kNoSharedSet};
    // Has to follow the loop, which writes kNoSharedSet into every set it fills. Sets 16 and 19
    // keep their own buttons as well, and these differ from those of sets 1 and 2: set 1, for one,
    // has an extra button at place 9.
    t.sets[16].sharedSet = 1;
    t.sets[19].sharedSet = 2;
    // Moving the deque out hands over its storage, so the pointers in `sets` remain valid in the
    // caller's object.
    return t;
}

} // namespace

// The first call builds the table and later calls return the same object. The language guarantees
// a single initialization even if several threads arrive at once, and the reference stays valid
// until the program ends.
const std::array<TBUTTONSET, kButtonSetCount>& ButtonSetTable() {
    static const BuiltTable kTable = BuildTable();
    return kTable.sets;
}

// Gives a valid reference for every number: one at or past kButtonSetCount gets a shared default
// set, so callers need no null check. The number is unsigned, which makes the upper bound the only
// one to test, and a number out of range does not cause the table to be built.
const TBUTTONSET& ButtonSetOf(uint16_t set) {
    static const TBUTTONSET kEmpty{};
    return set < kButtonSetCount ? ButtonSetTable()[set] : kEmpty;
}
