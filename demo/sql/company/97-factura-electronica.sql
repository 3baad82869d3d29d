-- Electronic vouchers of the demo company: the addresses its clients' vouchers print and an
-- electronic A talonario whose CAE is asked for when the voucher is stored. The company's CUIT
-- is gva16's, and the electronic-invoice settings (scripts/afip-demo) carry the same one.
UPDATE GVA14 SET DOMICILIO = 'Av. Belgrano 1520', LOCALIDAD = 'Mendoza', C_POSTAL = '5500'
  WHERE COD_CLIENT = '000001';
UPDATE GVA14 SET DOMICILIO = 'Pedro Molina 455', LOCALIDAD = 'Godoy Cruz', C_POSTAL = '5501'
  WHERE COD_CLIENT = '000002';
UPDATE GVA14 SET DOMICILIO = 'San Juan 1002', LOCALIDAD = 'Mendoza', C_POSTAL = '5500'
  WHERE COD_CLIENT = '000003';
UPDATE GVA14 SET DOMICILIO = 'Patricias Mendocinas 77', LOCALIDAD = 'Maipú', C_POSTAL = '5515'
  WHERE COD_CLIENT = '000004';

INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (14, 'FAC', 'Facturas A electrónicas', 'A', 14, '0JG26COFQT0LJ1EA', 0, 1, 0, 'I', 1, 99999999,
   NULL, 'L', 0);

UPDATE OVGateDB_Perfil SET talonarios = talonarios || ', 14' WHERE codigo_perfil = 1;

-- Codes 1 to 10 are VAT and the CAE request sends the others as taxes (Tributos): the demo's
-- internal tax of 8 % takes a code of that range.
INSERT INTO GVA41 (COD_ALICUO, DESCRIPCIO, PORCENTAJE, IMPORTE) VALUES
  (25, 'Impuesto interno 8%', 8, 0);
UPDATE STA11 SET COD_II = 25 WHERE COD_II = 5;
