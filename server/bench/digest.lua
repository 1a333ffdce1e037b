-- wrk script: every request answers its own Digest challenge (MD5, qop auth) with a fresh
-- nonce count, as a real client on a kept-alive connection does. The nonces, one per wrk
-- thread, come from the benchmark script: wrk ... -s digest.lua URL -- USER PASSWORD PATH
-- METHOD BODYFILE CONTENT-TYPE NONCE... ("-" for no body or no content type)
local bit = require("bit")
local band, bor, bxor, bnot, rol, rshift, tobit = bit.band, bit.bor, bit.bxor, bit.bnot,
    bit.rol, bit.rshift, bit.tobit

local K, S = {}, {}
for i = 0, 63 do
  K[i] = tobit(math.floor(math.abs(math.sin(i + 1)) * 4294967296))
end
local shifts = { { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 } }
for i = 0, 63 do
  S[i] = shifts[math.floor(i / 16) + 1][i % 4 + 1]
end

local function md5(msg)
  local len = #msg
  local bits = len * 8
  msg = msg .. "\128" .. string.rep("\0", (55 - len) % 64)
  for i = 0, 7 do
    msg = msg .. string.char(math.floor(bits / 2 ^ (8 * i)) % 256)
  end
  local a0, b0, c0, d0 = tobit(0x67452301), tobit(0xefcdab89), tobit(0x98badcfe), tobit(0x10325476)
  local M = {}
  for chunk = 1, #msg, 64 do
    for j = 0, 15 do
      local p = chunk + j * 4
      local b1, b2, b3, b4 = string.byte(msg, p, p + 3)
      M[j] = tobit(b1 + b2 * 256 + b3 * 65536 + b4 * 16777216)
    end
    local A, B, C, D = a0, b0, c0, d0
    for i = 0, 63 do
      local F, g
      if i < 16 then
        F = bor(band(B, C), band(bnot(B), D)); g = i
      elseif i < 32 then
        F = bor(band(D, B), band(bnot(D), C)); g = (5 * i + 1) % 16
      elseif i < 48 then
        F = bxor(B, C, D); g = (3 * i + 5) % 16
      else
        F = bxor(C, bor(B, bnot(D))); g = (7 * i) % 16
      end
      F = tobit(F + A + K[i] + M[g])
      A = D; D = C; C = B
      B = tobit(B + rol(F, S[i]))
    end
    a0 = tobit(a0 + A); b0 = tobit(b0 + B); c0 = tobit(c0 + C); d0 = tobit(d0 + D)
  end
  local out = {}
  for _, w in ipairs({ a0, b0, c0, d0 }) do
    for k = 0, 3 do
      out[#out + 1] = string.format("%02x", band(rshift(w, 8 * k), 255))
    end
  end
  return table.concat(out)
end

local counter = 0

function setup(thread)
  counter = counter + 1
  thread:set("index", counter)
end

local ha1, ha2, nonce, path, method, body, headers
local nc = 0

function init(args)
  local user, password = args[1], args[2]
  path, method = args[3], args[4]
  if args[5] ~= "-" then
    local f = assert(io.open(args[5], "rb"))
    body = f:read("*a")
    f:close()
  end
  nonce = args[6 + index]
  ha1 = md5(user .. ":Quorvel:" .. password)
  ha2 = md5(method .. ":" .. path)
  headers = { ["Connection"] = "keep-alive" }
  if args[6] ~= "-" then
    headers["Content-Type"] = args[6]
  end
  headers.user = user
end

function request()
  nc = nc + 1
  local count = string.format("%08x", nc)
  local cnonce = string.format("%x", nc * 7919 + index)
  local response = md5(ha1 .. ":" .. nonce .. ":" .. count .. ":" .. cnonce .. ":auth:" .. ha2)
  local h = {}
  for k, v in pairs(headers) do
    if k ~= "user" then h[k] = v end
  end
  h["Authorization"] = 'Digest username="' .. headers.user .. '", realm="Quorvel", nonce="' ..
      nonce .. '", uri="' .. path .. '", algorithm=MD5, qop=auth, nc=' .. count ..
      ', cnonce="' .. cnonce .. '", response="' .. response .. '"'
  return wrk.format(method, path, h, body)
end
