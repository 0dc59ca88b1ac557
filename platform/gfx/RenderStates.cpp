/*
 * Holds one DWORD for each Direct3D render state and turns the few that GL knows into GL calls.
 * Set only stores, so a change reaches GL when that state is applied. Get, Set and Apply do not
 * check the index; Holds is the test for that.
 */
#include "RenderStates.h"

#include "D3DToGl.h"
#include "GlErrorLog.h"

#include <cstring>

namespace lg {

RenderStates::RenderStates(bool depth)
{
    // States not named here start at 0, so blending, stencil and scissor are off.
    values_[D3DRS_ZENABLE] = depth ? D3DZB_TRUE : D3DZB_FALSE;
    values_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    values_[D3DRS_CULLMODE] = D3DCULL_CCW;
    values_[D3DRS_LIGHTING] = 1;
    const float one = 1.0f;
    // The DWORD carries the bits of a float: 1.0 is kept as 0x3F800000.
    std::memcpy(&values_[D3DRS_POINTSIZE], &one, sizeof one);
}

void RenderStates::Apply(D3DRENDERSTATETYPE state) const
{
    const DWORD value = values_[state];
    switch (state) {
    case D3DRS_ZENABLE:
        if (value != D3DZB_FALSE)
            gl.Enable(GL_DEPTH_TEST);
        else
            gl.Disable(GL_DEPTH_TEST);
        break;
    case D3DRS_CULLMODE:
        // A face of 0 means that nothing is culled.
        if (const GLenum face = GlCulledFace(value); face != 0) {
            gl.Enable(GL_CULL_FACE);
            gl.CullFace(face);
        } else {
            gl.Disable(GL_CULL_FACE);
        }
        break;
    case D3DRS_FILLMODE: gl.PolygonMode(GL_FRONT_AND_BACK, GlPolygonMode(value)); break;
    case D3DRS_ALPHABLENDENABLE:
        if (value != 0)
            gl.Enable(GL_BLEND);
        else
            gl.Disable(GL_BLEND);
        break;
    case D3DRS_STENCILENABLE:
        if (value != 0)
            gl.Enable(GL_STENCIL_TEST);
        else
            gl.Disable(GL_STENCIL_TEST);
        break;
    case D3DRS_SCISSORTESTENABLE:
        if (value != 0)
            gl.Enable(GL_SCISSOR_TEST);
        else
            gl.Disable(GL_SCISSOR_TEST);
        break;
    default:
        // Alpha test and lighting have no place in a core profile; the point size
        // carries the instancing switch and is only remembered.
        break;
    }
    LG_GL_CHECK("SetRenderState");
}

void RenderStates::Apply(std::initializer_list<D3DRENDERSTATETYPE> states) const
{
    for (const D3DRENDERSTATETYPE state : states)
        Apply(state);
}

void RenderStates::ApplyAll() const
{
    // These are the cases of the switch above; a new case needs its state here too.
    Apply({D3DRS_ZENABLE, D3DRS_CULLMODE, D3DRS_FILLMODE, D3DRS_ALPHABLENDENABLE,
           D3DRS_STENCILENABLE, D3DRS_SCISSORTESTENABLE});
}

}  // namespace lg
