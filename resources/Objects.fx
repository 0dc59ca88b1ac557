// Object program: the colour pass (one-by-one and instanced) and the shadow pass that
// writes the objects' light-space depths into the shadow map.

@param float4 vLightColor
@param float3 vLightDir
@param float3 CamPos
@param float3 CamDir
@param float fVolume
@param float4 vColor
@param float4x4 matWorld
@param float4x4 matVP
@param float4x4 matWVP
@param float4x4 matLightVP
@texture ShadowMap

@sampler sShadowMap ShadowMap
    MinFilter = Linear
    MagFilter = Linear
    MipFilter = Linear
@end

@struct VS_INPUT
    float4 vPos : POSITION
    float3 vNormal : NORMAL
    float2 vTexCoord : TEXCOORD0
@end

@struct VS_INPUT_INST
    float4 vPos : POSITION
    float3 vNormal : NORMAL
    float2 vTexCoord : TEXCOORD0
    float3 m1 : TEXCOORD1
    float4 vColor : TEXCOORD2
@end

@struct VS_OUTPUT
    float4 Position : POSITION
    float2 TextureUV : TEXCOORD0
    float3 Normal : TEXCOORD1
    float3 PositionForPS : TEXCOORD2
    float3 HalfVec : TEXCOORD3
    float4 Color : TEXCOORD4
@end

@struct VS_OUTPUT_SHADOW
    float4 Position : POSITION
    float3 PositionForPS : TEXCOORD0
@end

// One half vector for the whole scene, from the camera's line of sight.
float3 SceneHalfVector()
{
    return normalize(-CamDir - vLightDir);
}

VS_OUTPUT RenderVS(VS_INPUT i)
{
    VS_OUTPUT o;
    float4 world = mul(i.vPos, matWorld);
    o.Position = mul(world, matVP);
    o.Normal = normalize(mul(i.vNormal, float3x3(matWorld)));
    o.TextureUV = i.vTexCoord;
    float4 light = mul(world, matLightVP);
    o.PositionForPS = light.xyz / light.w;
    o.HalfVec = SceneHalfVector();
    o.Color = vColor;
    return o;
}

VS_OUTPUT RenderVSInst(VS_INPUT_INST i)
{
    VS_OUTPUT o;
    o.Color = i.vColor;
    float4 p = float4(i.vPos.xyz + i.m1, 1.0);
    o.Position = mul(p, matVP);
    o.Normal = i.vNormal;
    o.TextureUV = i.vTexCoord;
    float4 s = mul(p, matLightVP);
    o.PositionForPS = s.xyz / s.w;
    o.HalfVec = SceneHalfVector();
    return o;
}

float4 RenderPS(VS_OUTPUT i)
{
    // The fog follows the light-space position, as the program always has.
    float d = length(CamPos - i.PositionForPS) / 1000.0;
    float fog = 1.0 - d * d * d * d / 20.0;
    float3 n = normalize(i.Normal);
    // Deliberately unclamped: faces turned from the light go darker than ambient.
    float lightTerm = dot(n, -vLightDir) + 0.2;
    // Shader model 2.0's power works on the magnitude of its base.
    float spec = pow(abs(dot(i.HalfVec, n)), 45.0) * 2.0;
    float3 colour = i.Color.rgb * lightTerm * vLightColor.rgb + spec;

    float2 uv = float2((i.PositionForPS.x + 1.0) / 2.0, 1.0 - (i.PositionForPS.y + 1.0) / 2.0);
    float4 stored = tex2D(sShadowMap, uv);
    float storedDepth = stored.r + stored.g / 10.0;
    float shadowFactor = (saturate((storedDepth - i.PositionForPS.z + 0.003) * 500.0) + 1.0) / 2.0;

    return float4(colour * fog * i.Color.a * shadowFactor, 1.0);
}

VS_OUTPUT_SHADOW RenderVSShadow(VS_INPUT i)
{
    VS_OUTPUT_SHADOW o;
    o.Position = mul(mul(i.vPos, matWorld), matLightVP);
    o.PositionForPS = o.Position.xyz / o.Position.w;
    return o;
}

VS_OUTPUT_SHADOW RenderVSShadowInst(VS_INPUT_INST i)
{
    VS_OUTPUT_SHADOW o;
    o.Position = mul(float4(i.vPos.xyz + i.m1, 1.0), matLightVP);
    // The light projection is orthographic (w = 1), so no division is needed.
    o.PositionForPS = o.Position.xyz;
    return o;
}

// Depth in two 8-bit channels: the tenths in red, the rest scaled up in green.
float4 RenderPSShadow(VS_OUTPUT_SHADOW i)
{
    float z = i.PositionForPS.z;
    return float4(floor(z * 10.0) / 10.0, frac(z * 10.0), z, 1.0);
}

@technique Objects
    pass P0 vertex=RenderVS pixel=RenderPS
    pass P0 vertex=RenderVSInst pixel=RenderPS
@end

@technique Shadow
    pass P0 vertex=RenderVSShadow pixel=RenderPSShadow
    pass P0 vertex=RenderVSShadowInst pixel=RenderPSShadow
@end
