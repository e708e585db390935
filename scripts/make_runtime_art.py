# Writes the status pictures of the main page (data/share/Run-time Art/*.gif):
#   python3 scripts/make_runtime_art.py "data/share/Run-time Art"
# Draws the main page's status pictures as small GIF files.
import struct, math, sys
out = sys.argv[1]

def gif(path, w, h, px):
    # px: list of rows of (r,g,b) or None (transparent)
    colors = [None]
    index = {}
    data = []
    for row in px:
        for c in row:
            if c is None:
                data.append(0); continue
            if c not in index:
                index[c] = len(colors); colors.append(c)
            data.append(index[c])
    assert len(colors) <= 256, len(colors)
    pal = b''.join(bytes(c) if c else b'\0\0\0' for c in colors) + b'\0\0\0' * (256 - len(colors))
    b = bytearray(b'GIF89a' + struct.pack('<HHBBB', w, h, 0xF7, 0, 0) + pal)
    b += b'\x21\xF9\x04\x01\x00\x00\x00\x00'  # transparency: index 0
    b += b'\x2C' + struct.pack('<HHHHB', 0, 0, w, h, 0)
    b += b'\x08'
    # LZW with a clear code often enough that codes stay 9 bits wide.
    codes = []
    for i, v in enumerate(data):
        if i % 250 == 0: codes.append(256)
        codes.append(v)
    codes.append(257)
    bits = 0; nbits = 0; stream = bytearray()
    for c in codes:
        bits |= c << nbits; nbits += 9
        while nbits >= 8:
            stream.append(bits & 255); bits >>= 8; nbits -= 8
    if nbits: stream.append(bits & 255)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i+255]; b += bytes([len(chunk)]) + chunk
    b += b'\x00\x3B'
    open(path, 'wb').write(b)

def canvas(w, h): return [[None]*w for _ in range(h)]
def rrect(px, x0, y0, x1, y1, r, c):
    for y in range(y0, y1):
        for x in range(x0, x1):
            dx = max(x0 + r - x - 0.5, 0, x - (x1 - r) + 0.5)
            dy = max(y0 + r - y - 0.5, 0, y - (y1 - r) + 0.5)
            if dx*dx + dy*dy <= r*r: px[y][x] = c
def circle(px, cx, cy, r, c, shade=False):
    for y in range(int(cy-r-1), int(cy+r+2)):
        for x in range(int(cx-r-1), int(cx+r+2)):
            d = math.hypot(x+0.5-cx, y+0.5-cy)
            if d <= r and 0 <= y < len(px) and 0 <= x < len(px[0]):
                if shade:
                    k = 1.0 - 0.45 * (d / r)
                    hl = math.hypot(x+0.5-(cx-r*0.35), y+0.5-(cy-r*0.35)) < r*0.3
                    px[y][x] = (255,255,255) if hl else tuple(min(255,int(v*k/8)*8) for v in c)
                else:
                    px[y][x] = c

def traffic(path, lit, w=40, h=100):
    px = canvas(w, h)
    rrect(px, 0, 0, w, h, 8, (40, 40, 44))
    rrect(px, 2, 2, w-2, h-2, 7, (70, 70, 76))
    r = w*0.33
    for i, (name, on, off) in enumerate([('red', (235,40,30), (90,30,28)), ('yellow', (250,210,30), (95,85,30)),
                                          ('green', (40,220,70), (28,80,36))]):
        cy = h*(0.18 + 0.32*i)
        circle(px, w/2, cy, r+1.5, (25,25,28))
        circle(px, w/2, cy, r, on if name == lit else off, shade=(name == lit))
    gif(path, w, h, px)

for lit in ('Red', 'Yellow', 'Green'):
    traffic(f'{out}/Traffic{lit}.gif', lit.lower())
    traffic(f'{out}/BoosterTraffic{lit}.gif', lit.lower(), 30, 76)

def icon(path, kind):
    w, h = 72, 54
    px = canvas(w, h)
    rrect(px, 0, 0, w, h, 6, (30, 30, 34))
    rrect(px, 2, 2, w-2, h-2, 5, (200, 205, 215))
    rrect(px, 6, 6, w-6, 22, 3, (30, 60, 110))
    for i in range(4):
        circle(px, 14 + i*15, 36, 5, (60, 60, 66)); circle(px, 14 + i*15, 36, 2.5, (235,40,30) if kind=='b' and i==0 else (40,220,70))
    if kind == 'b':   # lightning bolt
        pts = [(36,8),(30,15),(35,15),(31,21),(41,13),(36,13),(40,8)]
        for y in range(7, 22):
            for x in range(28, 44):
                # point in polygon
                inside = False
                for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                    if (ay > y) != (by > y) and x < (bx-ax)*(y-ay)/(by-ay)+ax: inside = not inside
                if inside: px[y][x] = (255, 220, 40)
    else:             # a square wave: on/off cycling
        for x in range(10, w-10):
            up = ((x-10)//10) % 2 == 0
            y = 9 if up else 18
            px[y][x] = px[y+1][x] = (255, 220, 40)
            if (x-10) % 10 == 0:
                for yy in range(9, 20): px[yy][x] = (255, 220, 40)
    gif(path, w, h, px)
icon(f'{out}/BoosterIcon.gif', 'b')
icon(f'{out}/PowerCyclerIcon.gif', 'c')

FONT = {
 'A': ["01110","10001","10001","11111","10001","10001","10001"],
 'D': ["11110","10001","10001","10001","10001","10001","11110"],
 'E': ["11111","10000","10000","11110","10000","10000","11111"],
 'M': ["10001","11011","10101","10101","10001","10001","10001"],
 'O': ["01110","10001","10001","10001","10001","10001","01110"],
 'P': ["11110","10001","10001","11110","10000","10000","10000"],
 'R': ["11110","10001","10001","11110","10100","10010","10001"],
 'T': ["11111","00100","00100","00100","00100","00100","00100"],
 ' ': ["00000"]*7,
}
def badge(path, text, face):
    s = 2
    tw = len(text)*6*s - s
    w, h = tw + 24, 7*s + 16
    px = canvas(w, h)
    rrect(px, 0, 0, w, h, 6, (20, 20, 20))
    rrect(px, 2, 2, w-2, h-2, 5, face)
    for i, ch in enumerate(text):
        g = FONT[ch]
        for gy, row in enumerate(g):
            for gx, bit in enumerate(row):
                if bit == '1':
                    for yy in range(s):
                        for xx in range(s):
                            px[8 + gy*s + yy][12 + (i*6 + gx)*s + xx] = (255, 255, 255)
    gif(path, w, h, px)
badge(f'{out}/demomode.gif', 'DEMO MODE', (200, 60, 20))
badge(f'{out}/operatormode.gif', 'OPERATOR MODE', (20, 110, 50))
