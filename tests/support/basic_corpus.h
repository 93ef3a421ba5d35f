// BASIC lines that cover every keyword row, numbers of every class, strings,
// comments, DATA, RSX calls, ELSE and line references, as a user types
// them; each with what is known to differ from the machine's own BASIC.
#pragma once

#include <cstdint>

// Bit flags, one per model: EVERY_MODEL is all three bits and DISC_MODELS is the 664 and 6128 bits
// without the 464.
enum ModelSet : uint8_t { CPC464_ON = 1, CPC664_ON = 2, CPC6128_ON = 4, EVERY_MODEL = 7, DISC_MODELS = 6 };

// One line of the corpus as typed, line number first, with the known differences from the
// machine's own tokenising and listing.
struct OracleLine {
    // Lines keep the user's casing and spacing: lower-case keywords, doubled blanks, missing
    // blanks and an unterminated string are all meant as input.
    const char* text;
    // Why the loader's tokens differ from BASIC's, or null when they match.
    const char* loaderDiffers = nullptr;
    // Why the saver's text differs from LIST's, or null when it matches.
    const char* saverDiffers = nullptr;
    // A mask of ModelSet bits naming the models whose BASIC this line is checked against.
    uint8_t models = EVERY_MODEL;
};

inline const OracleLine CORPUS[] = {
    {"10 AFTER 50,1 GOSUB 1000:AUTO 10,10:BORDER 1,2:CALL &BB18:CAT"},
    {"20 CHAIN \"prog\",100:CLEAR:CLG 1:CLOSEIN:CLOSEOUT:CLS #1:CONT"},
    {"30 DATA 1,\"two:three\",4 ,  five:DEF FNarea(r)=PI*r^2:DEFINT a-z"},
    {"40 DEFREAL x,y:DEFSTR s:DEG:DELETE 100-200:DIM grid(10,20),name$(5)"},
    {"50 DRAW 100,200,1:DRAWR 10,-10:EDIT 40:END"},
    {"60 ENT 1,10,-1,2:ENV 1,15,-1,10:ERASE grid:ERROR 5:EVERY 50 GOSUB 900"},
    {"70 FOR i=1 TO 10 STEP 2:NEXT i:GOSUB 1000:GOTO 40000"},
    {"80 IF a>b THEN 100 ELSE 200"},
    {"90 INK 1,26,0:INPUT \"Name\";n$:KEY 128,\"run\"+CHR$(13):LET a=1"},
    {"100 LINE INPUT #9,a$:LIST 10-50:LOAD \"game\",&4000:LOCATE 1,25"},
    {"110 MEMORY &9FFF:MERGE \"more\":MID$(a$,2,1)=\"x\":MODE 1:MOVE 0,0:MOVER 5,5"},
    {"120 NEW:ON x GOTO 10,20,30:ON BREAK GOSUB 500:ON ERROR GOTO 0:ON SQ(1) GOSUB 600"},
    {"130 ON ERROR GOTO 800:OPENIN \"in\":OPENOUT \"out\":ORIGIN 320,200:OUT &BC00,1"},
    {"140 PAPER 0:PEN 1:PLOT 10,10:PLOTR 1,1:POKE &C000,255:PRINT \"Hi\";a;TAB(5);SPC(2)"},
    {"150 PRINT USING \"##.##\";x:' apostrophe comment: stays"},
    {"160 RAD:RANDOMIZE TIME:READ a,b$:RELEASE 7:REM remark with : colon"},
    {"170 RENUM 1000,100,10:RESTORE 30:RESUME 70:RESUME NEXT:RETURN:RUN 10"},
    {"180 SAVE \"file\",B,&4000,100:SOUND 1,200,50,15:SPEED INK 10,10:STOP"},
    {"190 SYMBOL 240,1,2,3:SYMBOL AFTER 200:TAG:TAGOFF:TROFF:TRON"},
    {"200 WAIT &F500,1:WHILE a<10:a=a+1:WEND:WIDTH 80:WINDOW 1,40,1,25"},
    {"210 WRITE #9,a,b:ZONE 13:DI:EI:WINDOW SWAP 1,2"},
    // The CPC 464's BASIC has none of these: they are names there.
    {"220 FILL 3:GRAPHICS PEN 1:GRAPHICS PAPER 0:MASK 255:FRAME:CURSOR 1"},
    {"230 IF ERR=5 AND ERL=100 THEN RESUME"},
    {"240 a=b<>c:a=b>c:a=b=c:a=b>=c:a=b<c:a=b<=c:a=1+2-3*4/5^6\\7"},
    {"250 a=x AND y OR z XOR NOT w MOD 3"},
    {"260 a=ABS(-1)+ASC(\"A\")+ATN(1)+CINT(2.5)+COS(0)+CREAL(1)+EXP(1)+FIX(1.5)+FRE(0)"},
    {"270 a=INKEY(47)+INP(&FF77)+INT(1.5)+JOY(0)+LEN(a$)+LOG(2)+LOG10(100)+PEEK(0)"},
    {"280 a$=LOWER$(\"A\")+SPACE$(3)+STR$(5)+UPPER$(\"b\")+CHR$(65)+INKEY$"},
    {"290 a=REMAIN(0)+SGN(-5)+SIN(1)+SQ(1)+SQR(4)+TAN(1)+UNT(&FFFF)+VAL(\"12\")"},
    {"300 a=EOF+ERR+HIMEM+PI+RND+TIME+XPOS+YPOS"},
    {"305 a=DERR"},
    {"310 a$=BIN$(5,8)+HEX$(255,4)+LEFT$(a$,2)+RIGHT$(a$,1)+STRING$(5,\"*\")"},
    {"315 a$=DEC$(3.14,\"##.##\")+COPYCHR$(#0)"},
    {"320 a=INSTR(a$,\"b\")+MAX(1,2)+MIN(3,4)+POS(#0)+ROUND(1.55,1)+TEST(1,1)+TESTR(1,1)+VPOS(#0)"},
    {"330 |DIR,\"*.bas\":|ERA,\"x\":| x:|TAPE"},
    {"340 a=0:b=9:c=10:d=255:e=256:f=32767:g=32768:h=65535:i=65536"},
    {"350 a=1.5:b=2.5:c=0.1:d=.5:f=100000:g=1E5:h=2.5E-3"},
    {"355 e=1.:i=1.5e+3", nullptr, "the saver writes reals of integer value below 32768 with \".0\" (LIST writes 1 and 1500), so "
                                  "that they load back as reals"},
    {"360 a=&FF:b=&hff:c=&X101:d=&x11111111:e=&FFFF:f=&H0:g=&X0"},
    {"370 a=12345678901:b=0.00123456789:c=3.14159265:d=1E+38:e=1e-5"},
    {"380 print 1 2 3:print 2.5 3:a.b=1:x!=1:y%=2:z$=\"q\":PRINT a b"},
    {"390 PRINT \"unterminated"},
    {"400 FOR i=1 TO 10:PRINT i;:NEXT:GOTO 10"},
    {"410 IF a THEN PRINT \"x\" ELSE PRINT \"y\":a$=\"colon: inside\""},
    {"420 ?5:print.5:a=b< >c:a=b=>c"},
    {"425 a=b =< c", nullptr, nullptr, DISC_MODELS},
    {"425 a=b =< c", "BASIC 1.0 keeps = and < apart; the loader joins them as BASIC 1.1 does", nullptr, CPC464_ON},
    {"430 on  error  goto  0:onbreak stop:onsq(2)gosub 10:ON BREAK CONT"},
    {"440 list #8:list 10-20,#8:renum 100,10,10:auto 10,5:edit 10:delete 30-"},
    {"450 goto 65535:gosub 32767:restore 100:run 100"},
    {"460 for j=1 to 5:print j:next j"},
    {"470 a=b:c=d 'comment after a blank"},
    {"480 x=len$:y=len%"},
    {"490 printer=1:remark=2:goto10=3:fnord=4"},
    {"500 data \"a:b\",c:print 1"},
    {"510 a=1e39"},
    {"520 a=&10000:b=&h12345"},
    {"530 print:", "the loader drops separators that end a line"},
    {"540 PRINT \"x\"    "},
    {"550 :PRINT 1::PRINT 2"},
    {"560 ON ERROR GOTO 0ELSE 10", "BASIC takes ON for a variable and the 0 for a character when a letter follows the 0; "
                                   "the loader stores ON ERROR GOTO 0 and ELSE",
     "the saver puts a blank between the character 0 and ELSE, as it does after any name"},
    // BASIC 1.1 refuses a line number followed by a point ("Line too long").
    {"570 GOTO 10.:GOTO 10 .", nullptr,
     "the saver puts a blank between a line number and a point, which would read back as one number", CPC464_ON},
    {"580 GOSUB 2000201 .", nullptr, nullptr, CPC464_ON},
    {"590 GOTO 10.5", "BASIC reads a line number's digits only, and stores line 10, a point and line 5; the loader "
                      "keeps the number 10.5",
     "the saver puts blanks around the point between BASIC's two line numbers", CPC464_ON},
    // Digits after a name stay characters.
    {"600 a 1:b$ 2,3:c 1 2 PRINT:d 1e3:e%5:FNf 6:g .5:h 7 ELSE 8"},
    {"610 IF a THEN FRAME ELSE CURSOR 1:fill.a=1:frame$=\"x\":derr%=2:x=mask(1):PRINT frame 20 30"},
};
