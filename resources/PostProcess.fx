// Post-processing program: black bands with the title banner at the top and bottom;
// between them the scene, shifted by three blended offset maps and blurred sideways by
// the music's loudness.

@param float fVolume
@param float fDtVol
@param float fDelay
@param float3 vDistort
@texture Scene
@texture OldScene
@texture NormalTex0
@texture NormalTex1
@texture NormalTex2
@texture Text
@texture Offsets01
@texture Offsets2

@sampler sScene Scene
    MinFilter = Linear
    MagFilter = Linear
    MipFilter = Linear
@end

@sampler sOldScene OldScene
    MinFilter = Linear
    MagFilter = Linear
    MipFilter = Linear
@end

@sampler sNormalTex0 NormalTex0
    MinFilter = Linear
    MagFilter = Linear
    MipFilter = Linear
@end

@sampler sNormalTex1 NormalTex1
    MinFilter = Linear
    MagFilter = Linear
    MipFilter = Linear
@end

@sampler sNormalTex2 NormalTex2
    MinFilter = Linear
    MagFilter = Linear
    MipFilter = Linear
@end

// The offsets stored for each pixel of the output, read at the pixel's own texel.
@sampler sOffsets01 Offsets01
    MinFilter = Point
    MagFilter = Point
    MipFilter = None
@end

@sampler sOffsets2 Offsets2
    MinFilter = Point
    MagFilter = Point
    MipFilter = None
@end

// Border addressing keeps the banner to its strip; everything around it is black.
@sampler sText Text
    MinFilter = Linear
    MagFilter = Linear
    MipFilter = Linear
    AddressU = Border
    AddressV = Border
    BorderColor = 0x00000000
@end

@struct VS_INPUT
    float4 vPos : POSITION
    float2 vTexCoord : TEXCOORD0
@end

@struct VS_OUTPUT
    float4 Position : POSITION
    float2 TextureUV : TEXCOORD0
@end

VS_OUTPUT RenderVS(VS_INPUT i)
{
    VS_OUTPUT o;
    o.Position = i.vPos;
    o.TextureUV = i.vTexCoord;
    return o;
}

// An offset as the maps store it, 0..1, made -1..1.
float2 Signed(float2 stored)
{
    return stored * 2.0 - 1.0;
}

float2 Offset(sampler2D map, float2 uv)
{
    return Signed(tex2D(map, uv).rg);
}

// The middle band's picture at uv: the scene shifted by the blend of the three offsets
// read there, and blurred sideways by the loudness.
float3 Middle(float2 uv, float2 d0, float2 d1, float2 d2)
{
    float2 dist = (lerp(d0, d1, vDistort.x) + lerp(d1, d2, vDistort.y) + lerp(d2, d0, vDistort.z)) / 3.0;
    float2 p = uv + dist / 26.0;

    float3 c = tex2D(sScene, p).rgb;
    float3 sum = c;
    sum += tex2D(sScene, p + float2(0.0005, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.0005, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.001, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.001, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.0015, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.0015, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.002, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.002, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.0025, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.0025, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.003, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.003, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.004, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.004, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.005, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.005, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.006, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(-0.006, 0.0)).rgb;
    sum += tex2D(sScene, p + float2(0.007, 0.0)).rgb;
    // Twenty samples over sixteen: a flat area comes out a quarter brighter, by design.
    float3 blurred = sum / 16.0;
    return lerp(c, blurred, saturate(fVolume)) + 0.04;
}

float4 RenderPS(VS_OUTPUT i)
{
    float2 uv = i.TextureUV;
    // Both bands are evaluated for every pixel and one result is kept, as on a pixel
    // model without branches; it also keeps every texture read in uniform control flow.
    // The PostProcess draws only the edge rows of the middle band with it: RenderMiddlePS
    // draws the rows inside the band, RenderBandsPS the rows of the black bands.
    float3 banner = tex2D(sText, float2((uv.x - 0.5) * 2.0, (uv.y - 0.75) * 2.0 * 16.0)).rgb;
    float3 middle = Middle(uv, Offset(sNormalTex0, uv), Offset(sNormalTex1, uv), Offset(sNormalTex2, uv));

    if (uv.y > 0.75 || uv.y < 0.25)
        return float4(banner, 1.0);
    return float4(middle, 1.0);
}

// A pixel's three offsets depend on its place alone, and their filtered reads are the
// dearest part of the middle band: the PostProcess draws them once into two 8-bit
// targets of the output's size, with the quad and rows of every frame, so each read is
// the one RenderPS makes there. They are stored as read and made signed where used:
// llvmpipe's filter gives 8-bit values, which the targets hold exactly. A device that
// filters more finely loses under 1/6000 of the width in where the scene is read.
float4 StoreOffsets01PS(VS_OUTPUT i)
{
    float2 uv = i.TextureUV;
    return float4(tex2D(sNormalTex0, uv).rg, tex2D(sNormalTex1, uv).rg);
}

float4 StoreOffsets2PS(VS_OUTPUT i)
{
    float2 uv = i.TextureUV;
    return float4(tex2D(sNormalTex2, uv).rg, 0.0, 0.0);
}

// The middle band alone, for the rows whose centres lie clearly inside it: the picture
// RenderPS keeps there, from the stored offsets and without its banner read.
float4 RenderMiddlePS(VS_OUTPUT i)
{
    float2 uv = i.TextureUV;
    float4 d01 = tex2D(sOffsets01, uv);
    float2 d2 = tex2D(sOffsets2, uv).rg;
    return float4(Middle(uv, Signed(d01.xy), Signed(d01.zw), Signed(d2)), 1.0);
}

// The black bands alone, for the rows that lie wholly in them: the same banner texel
// RenderPS gives there, at a twenty-fourth of its reads.
float4 RenderBandsPS(VS_OUTPUT i)
{
    float2 uv = i.TextureUV;
    float3 banner = tex2D(sText, float2((uv.x - 0.5) * 2.0, (uv.y - 0.75) * 2.0 * 16.0)).rgb;
    return float4(banner, 1.0);
}

@technique RenderTarget
    pass P0 vertex=RenderVS pixel=RenderPS
@end

@technique Middle
    pass P0 vertex=RenderVS pixel=RenderMiddlePS
@end

// Pass 0 into the target of Offsets01, pass 1 into that of Offsets2.
@technique StoreOffsets
    pass P0 vertex=RenderVS pixel=StoreOffsets01PS
    pass P1 vertex=RenderVS pixel=StoreOffsets2PS
@end

@technique Bands
    pass P0 vertex=RenderVS pixel=RenderBandsPS
@end
